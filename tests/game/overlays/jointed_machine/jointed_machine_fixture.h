// A jointed machine in synthetic tovak4d, tovak4e and ti images: its object,
// entity, actor record, model with a five-bone skeleton and the tool point,
// the image's joint tables, the executable's maths tables, and recording
// stand-ins for the sound, item, effect and event services.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/jointed_machine/jointed_machine.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/view_item.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace jointed_machine_test {

// Each image has to end before the next begins. The last, ti, runs to 0x80184800 with the size
// loaded below, which leaves it clear of the records that start at 0x80190000.
constexpr u32 image_4d = 0x80100000, image_4e = 0x80120000, image_ti = 0x80140000;
// The private state lies inside the object's record and has 316 bytes before the entity begins.
constexpr u32 object_at = 0x80190000, private_at = object_at + 196, entity_at = 0x80190200, actor_at = 0x80190300,
              instance_at = 0x80190400, view_item_at = 0x80190420, skeleton_at = 0x80190500, bones_at = 0x80190600,
              model_data_at = 0x801a0000, tracked_at = 0x80191000, part_at = 0x80192000, past_at = 0x80193000,
              event_at = 0x80193100;

// One table of entry points per image lets the same test body run against all three. Records are
// passed as plain guest addresses and wrapped inside each entry, so the signatures do not depend
// on the image.
struct machine_image {
    const char* name;
    const jointed_machine_layout* layout;
    u32 base;
    void (*init)(guest_context&);
    void (*cleanup)(guest_context&);
    void (*transform)(guest_context&, u32 joint, u32 target, u32 state);
    void (*aim)(guest_context&, u32 target);
    void (*update)(guest_context&);
    s32 (*message)(guest_context&, u32 object, s32 message, u32 argument);
    void (*event)(guest_context&, u32 event);
    void (*part_event)(guest_context&, u32 event);
};
// Pastes the image name onto every function name and turns it into the name string. The lambdas
// capture nothing, which is what lets them convert to the plain function pointers of
// machine_image, so the message entry uses the constant entity_at.
#define QEL_MACHINE_IMAGE(ov, base)                                                                             \
    machine_image {                                                                                             \
        #ov, &jointed_machine_in_##ov, base, [](guest_context& c) { call<jointed_machine_init_##ov>(c); },      \
            [](guest_context& c) { call<jointed_machine_cleanup_##ov>(c); },                                    \
            [](guest_context& c, u32 j, u32 t, u32 s) {                                                         \
                call<joint_transform_##ov>(c, j, t, jointed_machine_state(c, s));                               \
            },                                                                                                  \
            [](guest_context& c, u32 t) { call<jointed_machine_aim_##ov>(c, long_vector(c, t)); },              \
            [](guest_context& c) { call<jointed_machine_update_##ov>(c); },                                     \
            [](guest_context& c, u32 o, s32 m, u32 a) {                                                         \
                return call<jointed_machine_message_##ov>(c, entity_record(c, entity_at), o, m, a);             \
            },                                                                                                  \
            [](guest_context& c, u32 e) { call<jointed_machine_event_##ov>(c, object_event(c, e)); },           \
            [](guest_context& c, u32 e) { call<jointed_part_event_##ov>(c, object_event(c, e)); }               \
    }
// The fixture keeps a reference to one of these, so they have to outlive it, which static storage
// ensures.
inline const machine_image in_4d = QEL_MACHINE_IMAGE(tovak4d, image_4d);
inline const machine_image in_4e = QEL_MACHINE_IMAGE(tovak4e, image_4e);
inline const machine_image in_ti = QEL_MACHINE_IMAGE(ti, image_ti);
#undef QEL_MACHINE_IMAGE

// Offsets the machine's tables and records have in tovak4d (the layout adds
// each image's shift).
constexpr u32 reach_rows_4d = 0x135a4, limit_rows_4d = 0x135c4;

struct machine_fixture : game_machine {
    call_recorder rec;
    const machine_image& image;
    // Each sound played gets the next number, starting at 40, so a test can tell which of several
    // sounds was later stopped.
    s32 next_handle = 40;
    std::vector<u32> roots;                   // the arguments fixed_sqrt was asked for
    std::vector<std::array<u32, 3>> events;   // type, value, current object as the default handling saw them

    // Acceleration and speed that reach any target in one step without the
    // 16-bit velocity wrapping (the rest pose presets up to 45).
    static constexpr s16 jump = 32700;

    explicit machine_fixture(const machine_image& i = in_4d) : image(i) {
        // All three images are loaded whichever one is under test. The image argument just selects
        // the entry points and the layout that data() uses.
        synthetic_overlay_load("tovak4d", &overlay_base_tovak4d, image_4d, 0x16700);
        synthetic_overlay_load("tovak4e", &overlay_base_tovak4e, image_4e, 0x17d00);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x44800);
        seed_maths_tables(ctx);
        current_object.set(ctx, object_at);
        // A fixed seed makes any random choice in the machine repeat from run to run.
        game_random_seed.set(ctx, 0x2468ace1);
        const game_object o = object();
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        o.set_actor(actor_at);
        o.set_model_instance(instance_at);
        o.placement().set_identity();
        // The bones below are placed from this same point, in world coordinates, so the two have
        // to be changed together.
        o.set_position_x(1000), o.set_position_y(-500), o.set_position_z(2000);
        entity().set_variant(0);
        entity().set_angle(1, 0);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        model_instance(ctx, instance_at).set_view_item(view_item_at);
        view_item(ctx, view_item_at).set_flags(0x1);
        const skeleton_record k(ctx, skeleton_at);
        k.set_bones(bones_at);
        k.set_model_header(model_data_at);
        // Bones 1-4 step 300, 400, 500, 600 along x from the object; the tool
        // point lies (30, 40, 0) from bone 4.
        const s32 step[4] = {300, 400, 500, 600};
        s32 x = 1000;
        for (u32 n = 1; n <= 4; ++n) {
            x += step[n - 1];
            const gte_matrix w = bone(n).world();
            w.set_identity();
            w.set_t(0, x), w.set_t(1, -500), w.set_t(2, 2000);
            bone(n).set_flags(0x1);
        }
        short_vector(ctx, model_data_at + jointed_machine::tool_point).set_x(30);
        short_vector(ctx, model_data_at + jointed_machine::tool_point).set_y(40);
        short_vector(ctx, model_data_at + jointed_machine::tool_point).set_z(0);
        // The synthetic image is filled with noise: every table word is set here.
        for (u32 v = 0; v < 4; ++v) {
            // Each joint gets the widest range used here and limits that let it jump to its
            // target, so a test sees the aim itself. Tests of limits or gradual motion narrow
            // single entries afterwards.
            for (u32 j = 0; j < 5; ++j) limits(v, j, -2048, 2047, jump, jump);
            reach(v).set_standoff_mode(0), reach(v).set_reach(50), reach(v).set_delay(0);
        }
        jointed_machine_init_state();

        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_handle++; });
        rec.watch(object_past_position::address, past_at);
        rec.watch_all({sound_stop::address, registered_item_create::address, registered_item_update::address,
                       registered_item_release::address, explosion_spawn::address, object_colour_update::address,
                       object_post_delete::address});
        // Replaces the default event handling with a log. The current object is stored along with
        // the event because it can change between calls.
        stub_at<object_event_default>([this](guest_context& c) {
            const object_event e(c, c.a0());
            events.push_back({e.type(), e.value(), current_object(c)});
        });
        // Returns the whole-number root, rounded down, and logs what was asked. The tool point's
        // offset from bone 4 gives 30 * 30 + 40 * 40 = 2500, for example, whose root is 50.
        stub_at<fixed_sqrt>([this](guest_context& c) {
            roots.push_back(c.a0());
            c.v0() = (u32)std::sqrt((double)c.a0());
        });
    }

    // Puts both timers and the held sound at -1, so that a test starting one of them sets it
    // explicitly after construction.
    void jointed_machine_init_state() {
        const jointed_machine_state s = state();
        s.set_freeze_timer(-1);
        s.set_death_timer(-1);
        s.set_held_sound(-1);
    }
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    jointed_machine_state state() { return jointed_machine_state(ctx, private_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    bone_record bone(u32 n) { return table_entry<bone_record>(ctx, bones_at, n); }
    // Takes an offset as it is in tovak4d and returns the guest address of the same data in the
    // image under test.
    u32 data(u32 offset_4d) { return image.layout->address(offset_4d); }
    joint_limit_entry limit(u32 variant, u32 joint) {
        // A variant's row is five joints of 10 bytes, so variant 1, joint 2 lies 70 bytes in.
        // Nothing checks the range: joint 5 would land on joint 0 of the next variant.
        return joint_limit_entry(ctx, data(limit_rows_4d) + 50 * variant + 10 * joint);
    }
    machine_reach_row reach(u32 variant) { return machine_reach_row(ctx, data(reach_rows_4d) + 8 * variant); }
    // Writes a whole entry, link length included. Leaving out the last argument therefore resets
    // the length to 100.
    void limits(u32 variant, u32 joint, s16 lo, s16 hi, s16 acc, s16 speed, u16 length = 100) {
        const joint_limit_entry e = limit(variant, joint);
        e.set_minimum(lo), e.set_maximum(hi), e.set_acceleration(acc), e.set_maximum_speed(speed);
        e.set_link_length(length);
    }
    void transform(u32 joint, u32 target) { image.transform(ctx, joint, target, private_at); }
    void update() { image.update(ctx); }
    // The machine bound by a first update (links already measured), calls forgotten.
    void bound() {
        update();
        // The events list and the handle counter are not reset, so events from the first update
        // stay in the list and later sounds continue the numbering.
        rec.calls.clear();
        roots.clear();
    }
    // The machine at the origin, bound; then the aim at a point.
    void at_origin(s32 x = 0, s32 y = 0, s32 z = 0) {
        // The position has to be in place before bound(), because that runs the first update.
        object().set_position_x(x), object().set_position_y(y), object().set_position_z(z);
        bound();
    }
    // The target relative to the machine's position.
    void aim_at(s32 x, s32 y, s32 z) {
        // The aim function takes a world position, so the offsets are added to the object's. At
        // the starting position, aim_at(100, 0, 0) gives (1100, -500, 2000).
        const long_vector t(ctx, past_at + 0x100);
        t.set_x(object().position_x() + x), t.set_y(object().position_y() + y), t.set_z(object().position_z() + z);
        image.aim(ctx, t.at);
    }
    // Lists the sound numbers in the order they were played since the recorder was last cleared,
    // and is empty if there were none.
    std::vector<u32> sounds_played() {
        std::vector<u32> out;
        for (const auto& c : rec.to(sound_play::address)) out.push_back(c.a0);
        return out;
    }
};

}  // namespace jointed_machine_test

// The registered object: the create's binding, pose and registration, the
// trigger with its one sound, the service step and the visibility by grid
// cell, the messages, the hit sounds and the release, in all twelve images.
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/registered_object/registered_object.h"
#include "game/records/collision_grid.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace {

// Drives the registered object's routines in synthetic overlay images and checks the calls they
// make and the fields they change. ro_machine lays out one object with its entity, skeleton and
// bones in guest memory and replaces the game services with recorded stubs. The image table gives
// the tests one set of function pointers for every image, though some tests use only the first.
// Message 3 merely sets a trigger in the private block; the next update acts on it, so message and
// update tests depend on that order. Variant 1 is the one that uses the registered item service.
constexpr u32 object_at = 0x801a0000, private_at = object_at + 196, entity_at = 0x801a0400, instance_at = 0x801a0500,
              skeleton_at = 0x801a0600, bones_at = 0x801a1000, points_at = 0x801a3000, entry_at = 0x801a6000,
              model_at = 0x801a6100, cell_at = 0x801a6200, event_at = 0x801a6300;
constexpr u32 seed = 0x0badf00d;

// Mirrors the game's random step so a test can predict both the number drawn and the seed left
// behind. The seed is advanced through the reference and wraps at 32 bits; the result is its bits
// 16 to 30, so 0 to 32767.
inline u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}

// One image: its name, where it is put and its rows.
struct ro_image {
    const char* name;
    u32* base;
    u32 create;
    void (*release)(guest_context&);
    // Takes the object's address rather than a record, so a test can pass 0 for an object that is
    // not there.
    u32 (*message)(guest_context&, u32, s32);
    void (*update)(guest_context&);
    void (*event)(guest_context&, u32);
};
// Each image has its own set of named routines, so the macro wraps them in lambdas of one shape.
// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// ro_image.
#define QEL_RO_IMAGE(ov, first, descriptor)                                                                        \
    ro_image{#ov, &overlay_base_##ov, first, [](guest_context& c) { call<registered_object_release_##ov>(c); },   \
             [](guest_context& c, u32 o, s32 m) {                                                                  \
                 return call<registered_object_message_##ov>(c, entity_record(c, entity_at), o, m, 0u);            \
             },                                                                                                    \
             [](guest_context& c) { call<registered_object_update_##ov>(c); },                                     \
             [](guest_context& c, u32 e) { call<registered_object_event_##ov>(c, object_event(c, e)); }},
const ro_image images[] = {QEL_REGISTERED_OBJECT_IMAGES(QEL_RO_IMAGE)};
#undef QEL_RO_IMAGE

// Starts with variant 1 unless told otherwise, because the trigger, the service step and the
// release are skipped for the other variants tested. A test that needs a different answer from a
// service installs its own stub after construction.
struct ro_machine : game_machine {
    call_recorder rec;
    explicit ro_machine(const ro_image& image = images[0], u8 variant = 1) {
        synthetic_overlay_load(image.name, image.base, 0x80100000, 0x46000);  // larger than any image
        current_object.set(ctx, object_at);
        const game_object o = object();
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        o.set_model_instance(instance_at);
        o.set_position_x(5000), o.set_position_y(-10), o.set_position_z(9000);
        entity_record(ctx, entity_at).set_variant(variant);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        s.set_flags(0x100);
        game_random_seed.set(ctx, seed);
        rec.watch(archive_entry_address::address, entry_at);
        // The create follows this chain to the model data: the archive entry's word at +12 leads
        // to the model, whose word at +20 is the base that the bind's second argument is offset
        // from.
        guest_write32(ctx, entry_at + 12, model_at);
        guest_write32(ctx, model_at + 20, 0x801b0000);
        rec.watch(map_cell_lookup::address, cell_at);
        rec.watch_all({model_parts_bind::address, model_animate_parts::address, registered_item_create::address,
                       registered_item_update::address, registered_item_release::address, sound_play::address,
                       object_event_default::address});
    }
    game_object object() { return game_object(ctx, object_at); }
    registered_object_block block() { return registered_object_block(ctx, private_at); }
    std::vector<recorded_call> sounds() { return rec.to(sound_play::address); }
};

}  // namespace

TEST(registered_object, the_create_binds_and_poses_and_registers_variant_1) {
    for (u8 variant : {1, 0, 2}) {
        ro_machine h(images[0], variant);
        // A non-zero start shows whether the create clears the trigger: variant 1 must leave 0,
        // the others must leave the 5 alone.
        h.block().set_trigger(5);
        std::vector<u32> value_word;
        // This stub reads its arguments during the call, since the recorder keeps only the four
        // register arguments. The fifth and sixth are on the stack at sp + 16 and sp + 20, and a3
        // is a pointer whose target may not outlive the call. It adds its own entry to the
        // recorder so the order check below still sees the bind.
        stub_at<model_parts_bind>([&](guest_context& c) {
            value_word = {guest_read32(c, c.a3()), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)};
            h.rec.calls.push_back({model_parts_bind::address, c.a0(), c.a1(), c.a2(), c.a3()});
        });
        call<registered_object_create_tovak1>(h.ctx);
        const bool reg = variant == 1;
        const auto order = h.rec.order();
        std::vector<u32> want = {archive_entry_address::address, model_parts_bind::address};
        // Registration falls between binding and posing, so for variant 1 it is call 2 and the
        // posing moves to call 3.
        if (reg) want.push_back(registered_item_create::address);
        want.push_back(model_animate_parts::address);
        EXPECT_EQ(order, want) << (int)variant;
        EXPECT_EQ(h.rec.calls[0].a0, reg ? 0x6cu : 0x6fu);
        const recorded_call bind = h.rec.calls[1];
        EXPECT_EQ(bind.a0, skeleton_at);
        EXPECT_EQ(bind.a1, 0x801b0000u + (reg ? 0x1b0 : 0xf0));
        EXPECT_EQ(bind.a2, 0u);
        EXPECT_EQ(value_word, (std::vector<u32>{0, 0, 0}));  // the value word holds 0; all parts; mode 0
        if (reg) {
            const recorded_call r = h.rec.calls[2];
            EXPECT_EQ(r.a0, 0x80100000u + 0x2fa0c);
            EXPECT_EQ(r.a1, private_at);
            // Bone records are 112 bytes with the matrix at +48, so bone 12 gives 1344 + 48 =
            // 0x570 past bones_at.
            EXPECT_EQ(r.a2, bones_at + 12 * 112 + 48);
            EXPECT_EQ(r.a3, points_at + 0x293c);
        }
        EXPECT_EQ(h.rec.calls.back().a0, skeleton_at);
        EXPECT_EQ(h.block().trigger(), reg ? 0 : 5);
    }
}

TEST(registered_object, message_3_twice_triggers_once_at_the_next_update) {
    for (const ro_image& image : images) {
        ro_machine h(image);
        h.block().set_flags(0x10);
        EXPECT_EQ(image.message(h.ctx, object_at, 3), 1u) << image.name;
        EXPECT_EQ(image.message(h.ctx, object_at, 3), 1u) << image.name;
        // The trigger is set, not counted: a second message before the update leaves it at 1,
        // which is why two messages give one sound.
        EXPECT_EQ(h.block().trigger(), 1) << image.name;
        image.update(h.ctx);
        image.update(h.ctx);
        const auto s = h.sounds();
        ASSERT_EQ(s.size(), 1u) << image.name;
        EXPECT_EQ(s[0], (recorded_call{sound_play::address, 0xab, 0, object_at + 40, 0})) << image.name;
        // The update adds bit 0x2 and keeps the 0x10 that was there.
        EXPECT_EQ(h.block().flags(), 0x12u) << image.name;
        EXPECT_EQ(h.block().trigger(), 0) << image.name;
        // The service is stepped every frame with the record and 0.
        const auto steps = h.rec.to(registered_item_update::address);
        ASSERT_EQ(steps.size(), 2u) << image.name;
        EXPECT_EQ(steps[1].a0, private_at) << image.name;
        EXPECT_EQ(steps[1].a1, 0u) << image.name;
        // The sound comes before the step that sees the flag.
        EXPECT_EQ(h.rec.order()[0], sound_play::address) << image.name;
        image.release(h.ctx);
        EXPECT_EQ(h.rec.to(registered_item_release::address).size(), 1u) << image.name;
        EXPECT_EQ(h.rec.to(registered_item_release::address)[0].a0, private_at) << image.name;
    }
}

TEST(registered_object, other_variants_neither_step_nor_trigger_nor_release) {
    ro_machine h(images[0], 2);
    EXPECT_EQ(images[0].message(h.ctx, object_at, 3), 1u);
    EXPECT_EQ(h.block().trigger(), 0);
    images[0].update(h.ctx);
    images[0].release(h.ctx);
    // Message 3 is still answered with 1 for variant 2, but the cell lookup is the only service
    // call left from the update and the release together.
    EXPECT_EQ(h.rec.order(), (std::vector<u32>{map_cell_lookup::address}));
}

// With object address 0, messages 0, 2 and 3 are still answered with 1, but the record at
// object_at must stay as it was. For a live object, message 0 adds 0x4000000 to flags_e and
// message 2 turns flags_c from 0x1c6 into 0x1f7.
TEST(registered_object, messages_set_and_clear_flags_and_answer) {
    struct row {
        s32 message;
        bool live;
        u32 v0, flags_c, flags_e;
    } rows[] = {
        {0, true, 1, 0x1c6, 0x4000001}, {1, true, 1, 0x1c6 & ~0x31u, 1}, {2, true, 1, 0x1c6 | 0x31, 1},
        {3, true, 1, 0x1c6, 1},         {4, true, 0, 0x1c6, 1},           {-1, true, 0, 0x1c6, 1},
        {0, false, 1, 0x1c6, 1},        {2, false, 1, 0x1c6, 1},          {3, false, 1, 0x1c6, 1},
        {5, false, 0, 0x1c6, 1},
    };
    for (const row& r : rows) {
        ro_machine h;
        h.object().set_flags_c(0x1c6);
        h.object().set_flags_e(1);
        EXPECT_EQ(images[0].message(h.ctx, r.live ? object_at : 0, r.message), r.v0) << r.message << r.live;
        EXPECT_EQ(h.object().flags_c(), r.flags_c) << r.message << r.live;
        EXPECT_EQ(h.object().flags_e(), r.flags_e) << r.message << r.live;
        EXPECT_EQ(h.block().trigger(), r.live && r.message == 3 ? 1 : 0) << r.message;
    }
}

TEST(registered_object, the_model_follows_the_visibility_of_its_grid_cell) {
    struct row {
        const char* what;
        u32 cell;
        u8 cell_flags;
        bool hidden;
    } rows[] = {{"visible cell", cell_at, 0x3, false}, {"cell off screen", cell_at, 0x2, true}, {"no cell", 0, 0, false}};
    for (const row& r : rows) {
        // Variant 0 keeps the registered item service out of the update, leaving only the
        // visibility step.
        ro_machine h(images[0], 0);
        stub_at<map_cell_lookup>(r.cell);
        grid_cell(h.ctx, cell_at).set_flags(r.cell_flags);
        // From shown to the cell's state, then back to shown.
        h.object().set_flags_d(0x8);
        images[0].update(h.ctx);
        const skeleton_record s(h.ctx, skeleton_at);
        EXPECT_EQ(h.object().map_cell(), r.cell) << r.what;
        // Only bit 0 of the cell's flags counts, so 0x2 hides. Hiding adds 0x21 to the skeleton's
        // flags and 0x10001 to the object's, giving 0x121 and 0x10009, while the bits already set
        // remain.
        EXPECT_EQ(s.flags(), r.hidden ? 0x121u : 0x100u) << r.what;
        EXPECT_EQ(h.object().flags_d(), r.hidden ? 0x10009u : 0x8u) << r.what;
        grid_cell(h.ctx, cell_at).set_flags(1);
        images[0].update(h.ctx);
        // Showing again removes just the bits that hiding added; 0x100 and 0x8 survive the round
        // trip.
        EXPECT_EQ(s.flags(), 0x100u) << r.what;
        EXPECT_EQ(h.object().flags_d(), 0x8u) << r.what;
    }
    // The lookup gets the object's x and z.
    ro_machine h(images[0], 0);
    auto& lookup = stub_at<map_cell_lookup>(0);
    images[0].update(h.ctx);
    ASSERT_EQ(lookup.calls.size(), 1u);
    EXPECT_EQ(lookup.calls[0].a[0], 5000u);
    EXPECT_EQ(lookup.calls[0].a[1], 9000u);
}

TEST(registered_object, a_hit_plays_one_of_three_sounds_unless_bit_8_and_every_event_goes_on) {
    struct row {
        u16 type;
        u32 hit_flags;
        bool sound;
    } rows[] = {{1, 0, true}, {1, 0x7, true}, {1, 0x8, false}, {1, 0xf, false}, {4, 0, false}};
    // The first and the last of the twelve images stand for the rest here.
    for (const ro_image* image : {&images[0], &images[11]}) {
        for (const row& r : rows) {
            ro_machine h(*image);
            object_event e(h.ctx, event_at);
            e.set_type(r.type);
            e.set_hit_flags(r.hit_flags);
            image->event(h.ctx, event_at);
            // Follows the game's seed from the same start. It is advanced only when a sound is
            // expected, so the later seed comparison proves one draw per sound and none for a
            // silent event.
            u32 s = seed;
            const auto sounds = h.sounds();
            ASSERT_EQ(sounds.size(), r.sound ? 1u : 0u) << r.type << r.hit_flags;
            if (r.sound) {
                // The remainder picks sound 0xac, 0xad or 0xae. From this seed the draw is 28481,
                // and 28481 % 3 = 2 gives 0xae.
                EXPECT_EQ(sounds[0], (recorded_call{sound_play::address, 0xac + draw(s) % 3, 0, object_at + 40, 0}));
            }
            EXPECT_EQ(game_random_seed(h.ctx), s) << r.type << r.hit_flags;
            // The default handling must come last, after any sound, and it receives the same event
            // whether or not one was played.
            EXPECT_EQ(h.rec.order().back(), object_event_default::address);
            EXPECT_EQ(h.rec.calls.back().a0, event_at);
        }
    }
}

// A rotating machine in a synthetic tovak1 or tovak2d image: its object,
// entity, actor record, model (skeleton, five bones, point data), entry
// table, mesh instance, map cell, a target object and a point list, with
// recording stand-ins for every service it calls (the main executable's
// model routine and drive state query among them, run by address).
#pragma once
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/drive_state.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/rotating_gte_object/rotating_gte_object_decl.h"
#include "game/overlays/rotating_gte_object/rotator_actor.h"
#include "game/records/collision_grid.h"
#include "game/records/entry_table.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "tests/game/main/call_recorder.h"

namespace rotator_test {

// The two images must not overlap each other or the records below: the first ends at 0x80134380,
// under image_2d, and the second at 0x80146a90, under object_at.
constexpr u32 image_1 = 0x80100000, image_1_size = 0x34380;  // tovak1, other than its real size
constexpr u32 image_2d = 0x80140000, image_2d_size = 0x6a90;  // tovak2d
// Each record has its own stretch of guest memory, spaced so that none runs into the next. The
// widest use is the point list: 4200 entries of 8 bytes from list_at end at 0x8015e340, below
// event_at. The private block is the exception that lies inside another record, 196 bytes into the
// object.
constexpr u32 object_at = 0x80150000, private_at = object_at + 196, entity_at = 0x80150200, actor_at = 0x80150300,
              model_at = 0x80150400, skeleton_at = 0x80150420, entry_table_at = 0x80150480,
              bones_at = 0x80151000, points_at = 0x80152000, archive_data_at = 0x80153400,
              part_data = 0x80153800, instance_at = 0x80154000, own_matrix_at = 0x80154100, cell_at = 0x80154200,
              target_at = 0x80155000, past_at = 0x80155100, list_at = 0x80156000, event_at = 0x8015f000,
              view_at = 0x8015f100;
constexpr s32 voice = 7;

// One row of entry points for an image, so that a test body can run unchanged against either of
// them. The members are plain function pointers, which means the lambdas that fill them cannot
// capture anything.
struct machine_image {
    const char* name;
    const rotator_layout* layout;
    void (*setup)(guest_context&);
    void (*update)(guest_context&);
    void (*release)(guest_context&);
    void (*cell_and_motor)(guest_context&);
    void (*hum_start)(guest_context&);
    void (*colour_mode_set)(guest_context&, u32);
    void (*value_set)(guest_context&, u32);
    u32 (*value_get)(guest_context&);
    u32 (*nearest_point)(guest_context&, u32);
    u32 (*message)(guest_context&, u32 entity, u32 object, s32 message);
};
// The initialisers are matched to machine_image by position, so a new member needs its lambda at
// the same place here. The message wrapper turns the entity address into a record and passes a
// fixed 0 as the last argument.
#define QEL_MACHINE_IMAGE(ov)                                                                              \
    machine_image {                                                                                        \
        #ov, &rotator_in_##ov, [](guest_context& c) { call<rotator_setup_##ov>(c); },                     \
            [](guest_context& c) { call<rotator_update_##ov>(c); },                                        \
            [](guest_context& c) { call<rotator_release_##ov>(c); },                                       \
            [](guest_context& c) { call<rotator_cell_and_motor_##ov>(c); },                                \
            [](guest_context& c) { call<rotator_hum_start_##ov>(c); },                                     \
            [](guest_context& c, u32 m) { call<rotator_colour_mode_set_##ov>(c, m); },                     \
            [](guest_context& c, u32 v) { call<rotator_value_set_##ov>(c, v); },                           \
            [](guest_context& c) { return call<rotator_value_get_##ov>(c); },                              \
            [](guest_context& c, u32 p) { return call<rotator_nearest_point_##ov>(c, p); },                \
            [](guest_context& c, u32 e, u32 o, s32 m) {                                                    \
                return call<rotator_message_##ov>(c, entity_record(c, e), o, m, 0u);                       \
            }                                                                                              \
    }
inline const machine_image tovak1_machine = QEL_MACHINE_IMAGE(tovak1);
inline const machine_image tovak2d_machine = QEL_MACHINE_IMAGE(tovak2d);
#undef QEL_MACHINE_IMAGE

// The matrices the rotation stand-ins write: part 3's from the angles, and
// the turn about z that part 2 is made with.
constexpr s16 opening_rotation[9] = {4096, 0, 0, 0, 2048, -3547, 0, 3547, 2048};
// With 4096 standing for one, this is a quarter turn. Multiplied from the left it moves the rows
// of the other matrix: the new first row is minus the old second, the new second is the old first,
// and the third stays.
constexpr s16 turn_rotation[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};

struct rotator_machine : game_machine {
    call_recorder rec;
    const machine_image& image;
    u32 made = instance_at;     // mesh_instance_from_asset's answer
    u32 cell = cell_at;         // map_cell_lookup's answer
    u32 drive_state = 0;
    // Handed out in turn and then from the start again, so with a target set the first call of a
    // frame gets 300 and the second -700. The list must not be empty, since its size is the
    // divisor that picks the answer.
    std::vector<s32> atan_answers{300, -700};
    // Neither set_up nor clearing the recorder resets this, so an odd number of earlier calls
    // would swap the two answers.
    u32 atan_calls = 0;
    std::vector<std::array<s32, 2>> atan_args;
    std::vector<std::array<s16, 3>> from_angles;
    // The four register arguments followed by the fifth one from the stack.
    std::vector<std::array<u32, 5>> played;

    // The row is held by reference and must outlive the machine, which the two namespace-scope
    // rows do. Both images are loaded whichever row is chosen.
    explicit rotator_machine(const machine_image& i = tovak1_machine) : image(i) {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("tovak2d", &overlay_base_tovak2d, image_2d, image_2d_size);
        current_object.set(ctx, object_at);
        main_view.set(ctx, view_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        o.set_actor(actor_at);
        o.set_model_instance(model_at);
        o.set_entry_table(entry_table_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        // Set-up copies this vector from the point data into the translation of the mesh's own
        // matrix; three different values show up a swapped axis.
        const short_vector offset(ctx, points_at + 4572);
        offset.set_x(-5), offset.set_y(300), offset.set_z(7);
        guest_write32(ctx, archive_data_at + 12, part_data);
        const mesh_instance m(ctx, instance_at);
        m.set_local_matrix(own_matrix_at);
        // Three distinct tables let a test tell from the mesh instance which mode was applied.
        // They keep these values because colour_ramp_build is recorded without building anything.
        rotator_ramp_mode_0(ctx).set_table(0x80170000);
        rotator_ramp_mode_1(ctx).set_table(0x80171000);
        rotator_ramp_mode_2(ctx).set_table(0x80172000);

        rec.watch(archive_entry_address::address, archive_data_at);
        rec.watch(model_resource_apply::address);
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) { c.v0() = made; });
        rec.watch(map_cell_lookup::address, 0, [this](guest_context& c) { c.v0() = cell; });
        rec.watch(drive_state_query::address, 0, [this](guest_context& c) { c.v0() = drive_state; });
        // The arguments are stored as signed numbers, because the tests compare negative
        // components.
        rec.watch(fixed_atan2::address, 0, [this](guest_context& c) {
            atan_args.push_back({(s32)c.a0(), (s32)c.a1()});
            c.v0() = (u32)atan_answers[atan_calls++ % atan_answers.size()];
        });
        rec.watch(object_past_position::address, past_at);
        // The angles are copied out during the call, since the recorder keeps just their address
        // and the memory behind it may be reused. The result is the destination matrix, as the
        // answer in v0.
        rec.watch(rotation_from_angles::address, 0, [this](guest_context& c) {
            const short_vector a(c, c.a0());
            from_angles.push_back({a.x(), a.y(), a.z()});
            for (u32 k = 0; k < 9; ++k) gte_matrix(c, c.a1()).set_m(k, opening_rotation[k]);
            c.v0() = c.a1();
        });
        // The same matrix is written for any angle; a test checks the angle itself through the
        // recorded a0.
        rec.watch(rotation_about_z::address, 0, [](guest_context& c) {
            for (u32 k = 0; k < 9; ++k) gte_matrix(c, c.a1()).set_m(k, turn_rotation[k]);
        });
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            // By the MIPS calling convention the first four arguments travel in registers with 16
            // bytes of stack reserved for them, so the fifth is found at sp + 16.
            played.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)});
            c.v0() = (u32)voice;
        });
        // These need no answer: the tests look at their arguments, their number or their order.
        rec.watch_all({mesh_instance_attach::address, colour_ramp_build::address, mesh_instance_release_chain::address,
                       sound_stop::address, sound_pitch_set::address, rotation_about_y::address,
                       object_event_default::address});
    }

    // The accessors build a view over a fixed address on each call, so they show what guest memory
    // holds at that moment and nothing goes stale after an update.
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    rotator_block block() { return rotator_block(ctx, private_at); }
    rotator_actor actor() { return rotator_actor(ctx, actor_at); }
    mesh_instance instance() { return mesh_instance(ctx, instance_at); }
    skeleton_record skeleton() { return skeleton_record(ctx, skeleton_at); }
    // Nothing checks the index; the model has five bones, so n runs from 0 to 4.
    bone_record bone(u32 n) { return bone_record(ctx, bones_at + bone_record::record_size * n); }
    u32 image_address(u32 offset) { return image.layout->image.address(offset); }
    // A set-up machine, the calls made so far forgotten.
    void set_up() {
        // Set-up overwrites the private block and the actor's requests, so a test that wants its
        // own values there must store them after this call.
        image.setup(ctx);
        rec.calls.clear();
        played.clear();
        atan_args.clear();
        from_angles.clear();
    }
    void update(u32 frames = 1) {
        for (u32 i = 0; i < frames; ++i) image.update(ctx);
    }
};

}  // namespace rotator_test

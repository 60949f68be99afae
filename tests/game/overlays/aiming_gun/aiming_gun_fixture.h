// A synthetic tovak1 image with an aiming gun, its model and a target, and
// recording stand-ins for every service the gun calls.
#pragma once
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/aiming_gun/aiming_gun_decl.h"
#include "game/records/actor_record.h"
#include "game/records/aiming_gun_block.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace aiming_gun_test {

// Offsets of the records the gun reads (its class's record tables).
constexpr u32 actor_command_word = 152;  // actor_record
constexpr u32 component_head_word = 4;   // of the component at object +168
constexpr u32 object_cell_word = 92;     // game_object
constexpr u32 shape_a = 6, shape_b = 10; // s16 of the collision shape record

// The image ends at 0x80151500, below gun_at, so the records that follow can't overwrite overlay
// data.
constexpr u32 image_at = 0x80120000, image_size = 0x31500;  // tovak1, other than its real size
// The records sit at fixed, separate addresses. The 14 bones have 0x700 bytes before component_at,
// which leaves room for at most 128 bytes a bone; a larger record or more bones would run into the
// component.
constexpr u32 gun_at = 0x80160000, block_at = gun_at + 196, entity_at = 0x80160200, actor_at = 0x80160300,
              model_at = 0x80160400, skeleton_at = 0x80160420, bones_at = 0x80160500, component_at = 0x80160c00,
              body_at = 0x80160d00, shape_at = 0x80160e00, motion_at = 0x80160f00, points_at = 0x80161000,
              target_at = 0x80164000, past_at = 0x80164200, extra_a = 0x80164400, extra_b = 0x80164500,
              extra_a_matrix = 0x80164600, extra_b_matrix = 0x80164640, archive_at = 0x80164800,
              cell_at = 0x80164900, event_at = 0x80164a00, group_base = 0x80165000, view_at = 0x80166000;
constexpr u32 flash_a = 0x80167000, flash_b = 0x80167100, tracer = 0x80167200;

// The result is a view of guest memory, so setting a field on the temporary changes the bone
// itself.
inline bone_record bone(guest_context& ctx, u32 i) { return bone_record(ctx, bones_at + bone_record::record_size * i); }

// Handlers registered in the constructor capture this, so a machine must stay where it was built
// and must not be copied or moved. The public fields can be changed after construction, because
// the handlers read them at the time of the call.
struct gun_machine : game_machine {
    call_recorder rec;
    // The direction angles_toward_point_short reports (pitch, yaw).
    s16 pitch = 0, yaw = 2048;
    // The sight test's answer, and the angles handed to rotation_from_angles.
    u32 seen = 1;
    // Angles are copied at the time of the call, since the guest vector behind the pointer may be
    // reused before the test looks at it.
    std::vector<std::array<s16, 3>> rotations;

    explicit gun_machine(u8 variant = 0) {
        // The overlay image and the current object are put in place first; the records are then
        // linked by address from the gun, as the handlers will follow them.
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_at, image_size);
        main_view.set(ctx, view_at);
        current_object.set(ctx, gun_at);
        const game_object o(ctx, gun_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_private_block(block_at);
        o.set_model_instance(model_at);
        o.set_entry_table(component_at);
        o.set_collision_body(body_at);
        o.set_motion(motion_at);
        o.set_object_flags(0x7);
        // x and z differ so that a test can tell which coordinates reach the map cell lookup.
        o.set_position_x(5000), o.set_position_y(-100), o.set_position_z(7000);
        entity_record(ctx, entity_at).set_variant(variant);
        actor_record(ctx, actor_at).set_target(target_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        // The collision body is followed directly by its single primitive, which points to the
        // shape record.
        collision_body(ctx, body_at).set_prims(body_at + collision_body::record_size);
        collision_prim(ctx, body_at + collision_body::record_size).set_face(shape_at);
        motion_record(ctx, motion_at).set_yaw(0);
        // Every bone: identity rotation, translation (100, 200, 300).
        for (u32 i = 0; i < 14; ++i) {
            const gte_matrix m = bone(ctx, i).world();
            // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, and 4096 is 1.0 in its
            // fixed-point format. A point is thus only shifted: (-1, -2, -3) becomes (99, 198,
            // 297).
            for (u32 k = 0; k < 3; ++k) m.set_m(4 * k, 4096), m.set_t(k, (s32)(100 * (k + 1)));
        }
        // The two muzzle points have opposite signs, so using the wrong variant's point gives a
        // different world position.
        const short_vector muzzle0(ctx, points_at + aiming_gun::muzzle_point[0]);
        muzzle0.set_x(1), muzzle0.set_y(2), muzzle0.set_z(3);
        const short_vector muzzle1(ctx, points_at + aiming_gun::muzzle_point[1]);
        muzzle1.set_x(-1), muzzle1.set_y(-2), muzzle1.set_z(-3);
        for (u32 i = 0; i < 2; ++i) {
            const short_vector p(ctx, points_at + aiming_gun::extra_point[i]);
            p.set_x((s16)(10 + i)), p.set_y((s16)-20), p.set_z((s16)(30 * (i + 1)));
        }
        mesh_instance(ctx, extra_a).set_local_matrix(extra_a_matrix);
        mesh_instance(ctx, extra_b).set_local_matrix(extra_b_matrix);
        // archive entry -> +12 -> record whose +20 is the part group base.
        guest_write32(ctx, archive_at + 12, archive_at + 0x20);
        guest_write32(ctx, archive_at + 0x20 + 20, group_base);

        rec.watch(archive_entry_address::address, archive_at);
        u32 next_extra = 0;
        // The counter lives inside the handler and starts at 0 for a new machine. The first
        // request yields extra_a and later ones yield extra_b, so a test can tell the two meshes
        // apart.
        rec.watch(mesh_instance_from_asset::address, 0, [next_extra](guest_context& c) mutable {
            c.v0() = next_extra++ == 0 ? extra_a : extra_b;
        });
        // Both meshes are returned through the pointers in a0 and a1, not in v0, so the handler
        // has to fill the caller's slots itself.
        rec.watch(muzzle_flash_create::address, 0, [](guest_context& c) {
            guest_write32(c, c.a0(), flash_a);
            guest_write32(c, c.a1(), flash_b);
        });
        rec.watch(tracer_create::address, 0, [](guest_context& c) { guest_write32(c, c.a0(), tracer); });
        // The release handlers clear the slots they are given, so the gun's block holds no handle
        // to a mesh that has been given back.
        rec.watch(mesh_slot_release::address, 0, [](guest_context& c) { guest_write32(c, c.a0(), 0); });
        rec.watch(mesh_slot_pair_release::address, 0, [](guest_context& c) {
            guest_write32(c, c.a0(), 0);
            guest_write32(c, c.a1(), 0);
        });
        rec.watch(object_past_position::address, past_at);
        // The result goes to the vector in a2, with pitch in x and yaw in y. Tests steer the aim
        // by setting the two fields before an update.
        rec.watch(angles_toward_point_short::address, 0, [this](guest_context& c) {
            const short_vector out(c, c.a2());
            out.set_x(pitch), out.set_y(yaw), out.set_z(0);
        });
        rec.watch(rotation_from_angles::address, 0, [this](guest_context& c) {
            const short_vector a(c, c.a0());
            rotations.push_back({a.x(), a.y(), a.z()});
            // Hands back the destination matrix address from a1 in v0. The matrix itself isn't
            // filled.
            c.v0() = c.a1();
        });
        rec.watch(object_sight_test::address, 0, [this](guest_context& c) {
            // By the MIPS calling convention the fifth argument lies at sp + 16. Here it is a
            // pointer to the answer, so seen is stored through it and not returned in v0.
            guest_write32(c, guest_read32(c, c.sp() + 16), seen);
        });
        // These calls are recorded without any effect. As anim_part_matrix and matrix_multiply
        // compute nothing, the bones keep the matrices set above, and muzzle positions stay
        // predictable during an update.
        rec.watch_all({model_parts_bind::address, model_animate_parts::address, mesh_instance_attach::address,
                       mesh_instance_release_chain::address, object_animate::address, matrix_multiply::address,
                       anim_part_matrix::address, sound_play::address, particle_group_create::address,
                       object_post_hit::address, tracer_place::address, muzzle_flash_show::address,
                       mesh_instance_hide::address, mesh_instance_pair_hide::address, object_event_default::address,
                       ray_cast_objects::address, world_query::address});
        // By default the gun stands in a cell. A test can watch the same address again with
        // another value, which then replaces this one.
        rec.watch(map_cell_lookup::address, cell_at);
    }
    game_object object() { return game_object(ctx, gun_at); }
    aiming_gun_block block() { return aiming_gun_block(ctx, block_at); }
    u32 command() { return guest_read32(ctx, actor_at + actor_command_word); }
    void set_command(u32 w) { guest_write32(ctx, actor_at + actor_command_word, w); }
    // A created gun without going through the create handler's services.
    void created() {
        call<aiming_gun_create_tovak1>(ctx);
        rec.calls.clear();
    }
};

}  // namespace aiming_gun_test

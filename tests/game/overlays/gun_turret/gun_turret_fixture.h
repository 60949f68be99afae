// A synthetic tovak1 image with a gun turret, its model, a controller and a
// target, and recording stand-ins for every service the turret calls.
#pragma once
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/gun_turret/hud_linked_actor.h"
#include "game/records/actor_record.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace gun_turret_test {

constexpr u32 image_at = 0x80120000, image_size = 0x32000;  // tovak1, other than its real size
// Records sit at fixed guest addresses, spaced so that none overlaps the next. The private blocks
// lie 196 bytes into their objects, so moving an object moves its block too. The skeleton follows
// the model instance by 0x20.
constexpr u32 turret_at = 0x80160000, block_at = turret_at + 196, entity_at = 0x80160200, actor_at = 0x80160300,
              model_at = 0x80160400, skeleton_at = 0x80160420, bones_at = 0x80160500, points_at = 0x80161000,
              controller_at = 0x80164000, controller_block = controller_at + 196, controller_entity = 0x80164200,
              target_at = 0x80164400, past_at = 0x80164600, smoke_a = 0x80165000, smoke_b = 0x80165100,
              barrel_mesh = 0x80165200, tracer_at = 0x80165400, tracer_place_at = 0x80165500,
              tracer_local = 0x80165540, tracer_record = 0x80165580, struck_at = 0x80166000, table_at = 0x80166400,
              fire_action = 0x80166500, leave_action = 0x80166540, view_at = 0x80167000;
constexpr u32 muzzle_point = 0x1000;  // model point data offset every muzzle entry names
// The two handles differ so that a test can tell from a stored value whether it came from the loop
// sound or from a shot.
constexpr s32 loop_handle = 7, shot_handle = 9;

// The world matrix read through this record is live guest memory, so a test can turn or move a
// bone by writing to it.
inline bone_record bone(guest_context& ctx, u32 i) { return bone_record(ctx, bones_at + bone_record::record_size * i); }
inline u32 image(u32 offset) { return image_at + offset; }

// A seed whose second draw gives a tracer speed of 320 + extra.
inline u32 seed_for_speed(u32 extra) {
    for (u32 s = 0;; ++s) {
        // Both steps repeat the game's generator, multiply by 0x41c64e6d and add 12345, and rely
        // on unsigned arithmetic wrapping at 32 bits. The shot tests check the same two steps
        // against the stored seed.
        const u32 s1 = s * 0x41c64e6du + 12345u, s2 = s1 * 0x41c64e6du + 12345u;
        // The draw is bits 16 to 30 of the second state, taken modulo 26. The argument must
        // therefore be 0 to 25, as a larger one is never matched and the search would not end.
        if (((s2 >> 16) & 0x7fff) % 26 == extra) return s;
    }
}

struct turret_machine : game_machine {
    call_recorder rec;
    s16 pitch = 0, yaw = 0;  // what angles_toward_point answers
    bool world_hit = false;  // world_query's answer: a hit `hit_ahead` units along +z of the ray start
    s16 hit_ahead = 640;
    u32 object_hit = 0;      // ray_cast_objects' hit object, 0 none
    u32 lookup_kind = 1;     // object_lookup's kind

    turret_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_at, image_size);
        main_view.set(ctx, view_at);
        current_object.set(ctx, turret_at);
        // World mode 0 lets tracers fly. With mode 1 the tracer update leaves the tracer where it
        // is and calls nothing.
        game_flow(ctx).set_world_mode(0);
        const game_object o(ctx, turret_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_private_block(block_at);
        o.set_model_instance(model_at);
        o.set_flags_a(0), o.set_flags_e(0);
        o.set_position_x(1000), o.set_position_y(0), o.set_position_z(2000);
        // Elements 0, 4 and 8 are the diagonal and 4096 stands for 1.0, so the turret starts
        // unrotated.
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, (i % 4 == 0) ? 4096 : 0);
        entity_record(ctx, entity_at).set_type(7);
        entity_record(ctx, entity_at).set_flags(0);
        // At 4096 units a turn these degrees become the limits the aim tests count on: 30 gives
        // -341, 10 gives 113, 20 gives 227 and 40 gives -455, with the fractions dropped.
        limits(30, 10, 20, 40);
        // A zero target means that the turret has nobody to aim at. Tests that need a target set
        // it themselves.
        actor_record(ctx, actor_at).set_target(0);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        for (u32 i = 0; i < 5; ++i) {
            bone(ctx, i).set_flags(0);
            const gte_matrix m = bone(ctx, i).world();
            for (u32 k = 0; k < 9; ++k) m.set_m(k, (k % 4 == 0) ? 4096 : 0);
            // Every bone gets the origin (100, 200, 300) and no rotation, so a point's world
            // position is simply its own coordinates plus these.
            for (u32 k = 0; k < 3; ++k) m.set_t(k, (s32)(100 * (k + 1)));
        }
        guest_write16(ctx, points_at + hud_linked_actor::aim_distance, 50);
        const short_vector mp(ctx, points_at + muzzle_point);
        mp.set_x(1), mp.set_y(2), mp.set_z(3), mp.set_spare(0);
        // All six entries name bone 3 and the same point, so the muzzle is at (101, 202, 303)
        // whichever entry a shot picks.
        for (u32 k = 0; k < 6; ++k) {
            const turret_muzzle e(ctx, image(hud_linked_actor_in_tovak1.muzzle_table) + 4 * k);
            e.set_bone(3), e.set_point((u16)muzzle_point);
        }
        // The controller: its private block's request word and timer.
        const game_object c(ctx, controller_at);
        c.set_entity(controller_entity);
        c.set_private_block(controller_block);
        entity_record(ctx, controller_entity).set_type(20);
        turret_controller_block(ctx, controller_block).set_request(0);
        // The object list is a ring: the head leads to the controller and the controller back to
        // the head. A walk over it needs that closing link to stop.
        object_list(ctx).set_next(controller_at);
        c.set_next(object_list.address);
        // Barrel mesh and tracer.
        mesh_instance(ctx, barrel_mesh).set_fade(0);
        const mesh_instance t(ctx, tracer_at);
        t.set_placement(tracer_place_at);
        t.set_local_matrix(tracer_local);
        t.set_extra_area(tracer_record);
        // No shot sets -1 here in these tests, so a countdown of 2 afterwards shows that the
        // launch wrote it.
        t.set_countdown(-1), t.set_duration(-1);
        // The binding table: slot 0 the fire action, slot 11 the leave action.
        input_bindings.set(ctx, table_at);
        guest_write32(ctx, table_at, fire_action);
        // Each slot is a 4-byte pointer, so slot 11 lies at 11 * 4 = 44.
        guest_write32(ctx, table_at + 44, leave_action);
        // State 0 means no button event and latch 0 means that no one owns the action yet.
        for (u32 a : {fire_action, leave_action}) input_action(ctx, a).set_state(0), input_action(ctx, a).set_latch(0);
        hud_element8_value.set(ctx, 0);
        game_frame_counter.set(ctx, 0);

        // The lambda copies this counter and changes its own copy, hence the mutable. The first
        // smoke group is smoke_a and later ones are smoke_b, in order of creation.
        u32 groups = 0;
        rec.watch(particle_group_create::address, 0, [groups](guest_context& c) mutable {
            if (c.a0() == image(hud_linked_actor_in_tovak1.smoke_template)) {
                c.v0() = groups++ == 0 ? smoke_a : smoke_b;
                particle_group(c, c.v0()).set_flags(0x3);
            }
        });
        // The asset address decides the mesh. Any other asset leaves the answer at 0, as if no
        // mesh could be made.
        rec.watch(mesh_instance_from_asset::address, 0, [](guest_context& c) {
            if (c.a0() == image(hud_linked_actor_in_tovak1.barrel_asset)) c.v0() = barrel_mesh;
            if (c.a0() == image(hud_linked_actor_in_tovak1.tracer_asset)) c.v0() = tracer_at;
        });
        rec.watch(sound_play::address, 0, [](guest_context& c) {
            c.v0() = (u32)(c.a0() == hud_linked_actor::loop_sound ? loop_handle : shot_handle);
        });
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            // The kind goes out through the third argument, which a caller may leave null; the
            // controller is the answer in both cases.
            if (c.a2() != 0) guest_write32(c, c.a2(), lookup_kind);
            c.v0() = controller_at;
        });
        rec.watch(world_query::address, 0, [this](guest_context& c) {
            if (!world_hit) return;
            const short_vector start(c, c.a0());
            const collision_result r = common_collision_result(c);
            // The hit lies along world z whatever the ray's direction is, so it suits only an
            // unturned barrel. From a start at z 303 with 640 ahead the hit is at z 943.
            r.set_point(0, start.x()), r.set_point(1, start.y()), r.set_point(2, (s16)(start.z() + hit_ahead));
            c.v0() = 1;
        });
        rec.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            if (object_hit == 0) return;
            const collision_result r = common_collision_result(c);
            // Three different coordinates show up a swapped or wrongly packed impact point in the
            // damage message.
            r.set_point(0, 11), r.set_point(1, 22), r.set_point(2, 33);
            r.set_object(object_hit);
            c.v0() = 1;
        });
        // The executable's square root reads tables that a fresh machine lacks.
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) {
            // Counts up to the largest whole root, so 10 gives 3. The 64-bit product matters near
            // the top of the range: 65536 squared would wrap to 0 in 32 bits and the loop would
            // not end.
            u32 r = 0;
            while ((u64)(r + 1) * (r + 1) <= c.a0()) ++r;
            c.v0() = r;
        });
        // The delayed position of any object is the vector at past_at, so a test moves the target
        // by writing there and not to the target itself.
        rec.watch(object_past_position::address, past_at);
        rec.watch(angles_toward_point::address, 0, [this](guest_context& c) {
            // Pitch goes to x and yaw to y, the order in which the aiming code reads them back.
            const short_vector out(c, c.a2());
            out.set_x(pitch), out.set_y(yaw), out.set_z(0);
        });
        // These calls need no tailored answer and are only recorded. The rotation helpers are
        // among them, so they leave the matrices as the test set them.
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       particle_group_destroy::address, sound_stop::address, sound_pitch_set::address,
                       hud_element_open::address, hud_element_close::address, object_post_hit::address,
                       object_anim_apply_request::address, object_event_default::address,
                       rotation_about_x::address, rotation_about_y::address, rotation_about_z::address,
                       world_point_to_screen::address, mesh_faces_build::address,
                       mesh_faces_build_centred::address});
    }
    // These accessors build a view on guest memory at each call, so a write through the temporary
    // they return lasts.
    game_object object() { return game_object(ctx, turret_at); }
    hud_linked_actor_block block() { return hud_linked_actor_block(ctx, block_at); }
    turret_controller_block controller() { return turret_controller_block(ctx, controller_block); }
    // Note the order: low before high for yaw, but high before low for pitch. All four are
    // positive degrees, and the low ones end up as negative angles.
    void limits(u32 yaw_low, u32 yaw_high, u32 pitch_high, u32 pitch_low) {
        const hud_linked_actor_entity e(ctx, entity_at);
        e.set_yaw_low_degrees(yaw_low), e.set_yaw_high_degrees(yaw_high);
        e.set_pitch_high_degrees(pitch_high), e.set_pitch_low_degrees(pitch_low);
    }
    // A created turret without the calls of its set-up.
    void created() {
        call<hud_linked_actor_create_tovak1>(ctx);
        rec.calls.clear();
    }
    void update() { call<hud_linked_actor_update_tovak1>(ctx); }
    u32 flags() { return block().flags(); }
};

}  // namespace gun_turret_test

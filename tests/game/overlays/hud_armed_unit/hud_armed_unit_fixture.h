// A synthetic tovak1 image with an armed carrier and its turrets: their
// objects, models and effect records, a stand-in player, and recording
// stand-ins for every service the armed unit calls.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/motion_record.h"
#include "game/records/object_event.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/world_material.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace armed_unit_test {

// Ends at 0x80144400, below turret_at, so that loading the image cannot touch the records placed
// by hand after it.
constexpr u32 image_at = 0x80110000, image_size = 0x34400;  // tovak1, other than its real size
// An object's records at fixed distances from it.
constexpr u32 block_off = 196, entity_off = 0x200, actor_off = 0x300, model_off = 0x400, skeleton_off = 0x420,
              bones_off = 0x500, points_off = 0x1000, body_off = 0x4000;
// These regions must stay apart. Sixteen meshes of 0x100 bytes end at 0x80163000 and sixteen
// groups at 0x80169000, while the heap blocks from copies_at have room for 48 before they reach
// the ordering table at 0x8016f000.
constexpr u32 turret_at = 0x80150000, carrier_at = 0x80158000, player_at = 0x80160000, past_at = 0x80160400,
              struck_at = 0x80160800, archive_at = 0x80161000, part_data = 0x80161100, view_at = 0x80161200,
              meshes_at = 0x80162000, groups_at = 0x80168000, copies_at = 0x8016c000;
constexpr u32 mesh_stride = 0x100, group_stride = 0x100;  // a mesh's own matrix at +0x60, placement at +0xa0
// Turrets 0 to 3 fit, as a fourth step lands on carrier_at. Within one stride an object has its
// records up to points_off and 0x1000 bytes of point data; body_off reaches past it, to the start
// of turret k + 2.
constexpr u32 turret_stride = 0x2000;                    // the turrets a carrier spawns: turret_at + k x stride
// Bit 31 is set, so the handle is negative as an s32; the light service's answer casts it back to
// u32 for the register.
constexpr s32 light_handle = 0x801600f0;

inline u32 image(u32 offset) { return image_at + offset; }
inline u32 mesh(u32 n) { return meshes_at + mesh_stride * n; }
inline u32 group(u32 n) { return groups_at + group_stride * n; }
inline bone_record bone(guest_context& ctx, u32 object, u32 n) {
    return bone_record(ctx, object + bones_off + bone_record::record_size * n);
}
inline hud_armed_unit_turret_block turret_block(guest_context& ctx, u32 object = turret_at) {
    return hud_armed_unit_turret_block(ctx, object + block_off);
}
inline hud_armed_unit_actor actor(guest_context& ctx, u32 object) { return hud_armed_unit_actor(ctx, object + actor_off); }
// Advances the caller's own seed in place and returns its bits 16 to 30, a number from 0 to 32767.
// From 12345, the value the constructor gives game_random_seed, the first call leaves 3554416254
// in the seed and returns 21468.
inline u32 draw(u32& seed) {
    seed = seed * 0x41c64e6du + 12345u;
    return (seed >> 16) & 0x7fff;
}

// A call to object_post_hit with the descriptor as it was at the call.
struct posted_hit {
    u32 source, target;
    // Copied byte by byte, since the guest may reuse the descriptor's memory before a test looks
    // at it.
    std::array<u8, 28> d;
    // Little-endian: bytes 78 56 34 12 read as 0x12345678. The top byte is widened to u32 first,
    // because as a signed int a value of 0x80 or more would not fit after the shift. The offset
    // can be 24 at most here, and 26 in half.
    u32 word(u32 at) const { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (u32)d[at + 3] << 24; }
    s16 half(u32 at) const { return (s16)(d[at] | d[at + 1] << 8); }
};

// The constructor builds the guest world and then registers the service answers. Those answers
// capture this and read the public fields at the time of each call, so a test may change
// object_hit or mesh_result between calls, but the machine must stay at one address for its whole
// life.
struct armed_machine : game_machine {
    call_recorder rec;
    u32 meshes_made = 0, groups_made = 0, copies_made = 0;
    std::vector<posted_hit> hits;
    std::vector<std::array<s32, 3>> explosions;
    std::vector<std::array<u32, 6>> bursts;  // effect_burst_spawn's six arguments
    std::vector<u32> skeleton_flags_in_hierarchy;
    std::vector<u32> ray_skips;  // ray_cast_objects' object left out
    // What the traces answer: an object hit at `object_ahead` units along +z
    // of the ray's start, a world hit at `world_ahead` with normal y `normal_y`.
    u32 object_hit = 0;
    s16 object_ahead = 0, world_ahead = 0, normal_y = 0;
    bool world_hit = false;
    // Bursts draw from the same meshes as the other creators, so a burst needs both burst_result
    // and mesh_result to be nonzero.
    u32 mesh_result = 1, group_result = 1, light_result = 1, burst_result = 1;  // 0: the service fails

    armed_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_at, image_size);
        main_view.set(ctx, view_at);
        player_object.set(ctx, player_at);
        game_random_seed.set(ctx, 12345);
        for (u32 i = 0; i < 4096; ++i) {
            // The table has 4096 steps to a turn, with 4096 as 1.0, sine in the low half and
            // cosine in the high half. Entry 1024 is 0x00001000 and entry 2048 is 0xf0000000.
            // Going through u16 keeps a negative sine's sign bits out of the cosine.
            const double a = i * 2 * M_PI / 4096;
            sine_cosine_table.set(ctx, i, (u32)(u16)std::lround(4096 * std::sin(a)) |
                                              (u32)(u16)std::lround(4096 * std::cos(a)) << 16);
        }
        identity_matrix_a(ctx).set_identity();
        identity_matrix_b(ctx).set_identity();
        object_at(turret_at, 0);
        object_at(carrier_at, 0);
        // Has to follow object_at for the turret, which sets the parent to 0.
        game_object(ctx, turret_at).set_parent(carrier_at);
        // The player gets only flags and a position. A test that needs its actor, entity or model
        // has to build them.
        game_object(ctx, player_at).set_object_flags(0);
        for (u32 i = 0; i < 3; ++i) game_object(ctx, player_at).set_position(i, 0);
        current_object.set(ctx, turret_at);
        // The archive service answers archive_at whatever entry is asked for, so the word 12 bytes
        // into any entry is part_data.
        guest_write32(ctx, archive_at + 12, part_data);
        for (u32 n = 0; n < 16; ++n) {
            const mesh_instance m(ctx, mesh(n));
            m.set_flags(0);
            m.set_instance_matrix(mesh(n) + 0x60);
            m.set_placement(mesh(n) + 0xa0);
            gte_matrix(ctx, mesh(n) + 0x60).set_identity();
            gte_matrix(ctx, mesh(n) + 0xa0).set_identity();
            const particle_group g(ctx, group(n));
            g.set_flags(0);
            g.set_local_matrix(group(n) + particle_group::local_matrix_offset);
            g.set_placement(group(n) + 0xc0);
            gte_matrix(ctx, g.local_matrix()).set_identity();
            gte_matrix(ctx, g.placement()).set_identity();
        }

        rec.watch(archive_entry_address::address, archive_at);
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) { c.v0() = made_mesh(); });
        rec.watch(mesh_instance_create::address, 0, [this](guest_context& c) {
            // The descriptor gives the beam a placing matrix of its own, a copy of a1's.
            c.v0() = made_mesh();
            // A failed creation has no mesh whose placement could be filled.
            if (c.v0() == 0) return;
            const gte_matrix own(c, mesh_instance(c, c.v0()).placement()), from(c, c.a1());
            for (u32 i = 0; i < 9; ++i) own.set_m(i, from.m(i));
            for (u32 i = 0; i < 3; ++i) own.set_t(i, from.t(i));
        });
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            c.v0() = group_result != 0 ? group(groups_made++) : 0;
        });
        rec.watch(light_point_create::address, 0, [this](guest_context& c) {
            c.v0() = light_result != 0 ? (u32)light_handle : 0;
        });
        rec.watch(draw_node_free::address, 0, [](guest_context& c) { guest_write32(c, c.a0(), 0); });
        rec.watch(effect_burst_spawn::address, 0, [this](guest_context& c) {
            // The first four arguments travel in registers and the stack keeps 16 bytes of room
            // for them, so the fifth is at sp + 16 and the sixth at sp + 20. The two traces below
            // find their seventh, the result record, at sp + 24.
            bursts.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
            c.v0() = burst_result != 0 ? made_mesh() : 0;
        });
        rec.watch(explosion_spawn::address, 0, [this](guest_context& c) {
            const long_vector p(c, c.a1());
            explosions.push_back({p.x(), p.y(), p.z()});
        });
        rec.watch(object_post_hit::address, 0, [this](guest_context& c) {
            posted_hit h{c.a0(), c.a1(), {}};
            for (u32 i = 0; i < 28; ++i) h.d[i] = guest_read8(c, c.a2() + i);
            hits.push_back(h);
        });
        rec.watch(hierarchy_update_matrices::address, 0, [this](guest_context& c) {
            // A one-bone hierarchy: bone 1's world rotation is its local one.
            const skeleton_record s(c, c.a0());
            // The flags are noted on entry, so a test sees what the caller had set for the
            // duration of the update even if it restores them afterwards.
            skeleton_flags_in_hierarchy.push_back(s.flags());
            const bone_record b = skeleton_bone(s, 1);
            // Only the rotation of bone 1 is carried over. Its translation and the other bones'
            // world matrices keep what the test gave them.
            for (u32 i = 0; i < 9; ++i) b.world().set_m(i, b.local().m(i));
        });
        rec.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            ray_skips.push_back(guest_read32(c, c.sp() + 20));
            if (object_hit == 0) return;
            const short_vector start(c, c.a0());
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            // The hit lies along +z whatever end point the caller passed: a start at z 100 with
            // object_ahead 300 reports z 400. The sum is cut to 16 bits, so keep it within -32768
            // to 32767.
            r.set_point(0, start.x()), r.set_point(1, start.y()), r.set_point(2, (s16)(start.z() + object_ahead));
            r.set_object(object_hit);
            c.v0() = 1;
        });
        rec.watch(world_query::address, 0, [this](guest_context& c) {
            if (!world_hit) return;
            const short_vector start(c, c.a0());
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            r.set_point(0, start.x()), r.set_point(1, start.y()), r.set_point(2, (s16)(start.z() + world_ahead));
            r.set_normal(0, 0), r.set_normal(1, normal_y), r.set_normal(2, 0);
            // Clears the object that an earlier trace may have left, should the caller use one
            // result record for both.
            r.set_object(0);
            c.v0() = 1;
        });
        // Nothing is written at past_at here; a test that depends on the past position must fill
        // it in.
        rec.watch(object_past_position::address, past_at);
        // The requested size is ignored and blocks are 0x100 apart, so a larger request would run
        // into the next block.
        rec.watch(heap_alloc::address, 0, [this](guest_context& c) { c.v0() = copies_at + 0x100 * copies_made++; });
        // Exact stand-ins for the table-driven maths a fresh machine lacks.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        stub_at<fixed_atan2>([](guest_context& c) {
            // The angle has 4096 units to a turn, with a0 as y and a1 as x: (1, 1) gives 512, (-1,
            // 0) gives -1024, and (0, 0) gives 0.
            c.v0() = (u32)(s32)std::lround(std::atan2((double)(s32)c.a0(), (double)(s32)c.a1()) * 2048 / M_PI);
        });
        stub_at<vector_normalize_long_to_short>([](guest_context& c) {
            const long_vector in(c, c.a0());
            const short_vector out(c, c.a1());
            const double x = in.x(), y = in.y(), z = in.z(), len = std::sqrt(x * x + y * y + z * z);
            // Scales to length 4096, so (3, 4, 0) becomes (2458, 3277, 0). A zero vector stays
            // zero instead of dividing by its length.
            for (u32 k = 0; k < 3; ++k) out.set_v(k, len == 0 ? 0 : (s16)std::lround(in.v(k) * 4096 / len));
        });
        rec.watch_all({model_resource_apply::address, mesh_instance_attach::address,
                       mesh_instance_release_chain::address, particle_group_destroy::address,
                       particle_group_stop::address, sound_play::address, sound_stop::address,
                       hud_element_close::address, rumble_start::address, camera_shake_start::address,
                       objects_activate_class9::address, object_create::address});
    }

    // Hands out meshes in order and leaves the count alone on failure, so the next success takes
    // the number the failed call would have had. Only 0 to 15 have their matrix pointers set; a
    // test that makes more must prepare them.
    u32 made_mesh() { return mesh_result != 0 ? mesh(meshes_made++) : 0; }

    // An object with its entity, actor, model, three bones and point data.
    void object_at(u32 o, u8 variant) {
        const game_object g(ctx, o);
        g.set_entity(o + entity_off);
        g.set_actor(o + actor_off);
        g.set_private_block(o + block_off);
        g.set_model_instance(o + model_off);
        g.set_parent(0);
        // Elements 0, 4 and 8 are the diagonal, and 4096 is 1.0, so the object starts unrotated.
        for (u32 i = 0; i < 9; ++i) g.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        for (u32 i = 0; i < 3; ++i) g.set_position(i, 0);
        entity_record(ctx, o + entity_off).set_variant(variant);
        model_instance(ctx, o + model_off).set_skeleton(o + skeleton_off);
        const skeleton_record s(ctx, o + skeleton_off);
        s.set_flags(0);
        s.set_bones(o + bones_off);
        // Point offsets count from the model header, which is why set_point adds points_off:
        // offset 0x108 on the carrier is 0x80159108.
        s.set_model_header(o + points_off);
        for (u32 n = 0; n < 3; ++n) {
            const bone_record b = bone(ctx, o, n);
            b.set_flags(0);
            b.local().set_identity();
            b.world().set_identity();
        }
    }
    void set_point(u32 object, u32 offset, s16 x, s16 y, s16 z) {
        const short_vector p(ctx, object + points_off + offset);
        p.set_x(x), p.set_y(y), p.set_z(z);
    }
    void set_variant(u8 v, u32 o = turret_at) { entity_record(ctx, o + entity_off).set_variant(v); }
    void setup(u32 o = turret_at) {
        // The routine takes no argument and finds its object through current_object. The choice
        // outlasts the call, here and in update and pose, so a test that then runs carrier code
        // must make the carrier current again.
        current_object.set(ctx, o);
        call<hud_armed_unit_turret_setup_tovak1>(ctx);
    }
    // A set-up turret of the variant, mounted as the carrier would, with the
    // calls so far forgotten.
    void turret(u8 variant, s32 chance = 0) {
        set_variant(variant);
        setup();
        const hud_armed_unit_turret_block p = turret_block(ctx);
        // Written after setup so that setup cannot overwrite them. The yaw limits allow a quarter
        // turn to either side.
        p.set_carrier_bones(carrier_at + bones_off);
        p.set_yaw_low(-1024), p.set_yaw_high(1024);
        actor(ctx, turret_at).set_firing_chance(chance);
        // Only the calls and hits are cleared. The mesh and group counts run on, so the first mesh
        // made after this follows those setup took, and bursts, explosions and ray_skips keep
        // their entries.
        rec.calls.clear();
        hits.clear();
    }
    void update(u32 o = turret_at) {
        current_object.set(ctx, o);
        call<hud_armed_unit_turret_update_tovak1>(ctx);
    }
    void pose(u32 o = turret_at) {
        current_object.set(ctx, o);
        call<hud_armed_unit_turret_pose_tovak1>(ctx);
    }
    u32 bits(u32 o = turret_at) { return actor(ctx, o).bits(); }
    std::vector<u32> sounds() const {
        std::vector<u32> out;
        for (const auto& c : rec.to(sound_play::address)) out.push_back(c.a0);
        return out;
    }
};

// The carrier alone, current, with a motion record, its voices silent and
// stand-ins that keep what the carrier posts and plays.
constexpr u32 motion_off = 0x4800;
// The target comes from the call's second argument, not from the event record. Equality is
// defaulted so that tests can compare whole lists of posts in order.
struct posted_event {
    u32 type, source, target;
    bool operator==(const posted_event&) const = default;
};
struct carrier_scene : armed_machine {
    std::vector<posted_event> posts;
    s32 next_handle = 40;  // sound_play's answers: 40, 41, ...
    carrier_scene() {
        // The base constructor has left the turret current.
        current_object.set(ctx, carrier_at);
        game_object(ctx, carrier_at).set_motion(carrier_at + motion_off);
        const hud_armed_unit_carrier_block p = block();
        // -1 means no voice. Handles from sound_play start at 40 and differ from one another, so a
        // test can tell which voice was stored or stopped.
        p.set_engine_voice_a(-1), p.set_engine_voice_b(-1), p.set_wreck_voice_a(-1), p.set_wreck_voice_b(-1);
        rec.watch(object_event_post::address, 0, [this](guest_context& c) {
            const object_event e(c, c.a0());
            posts.push_back({e.type(), e.source(), c.a1()});
        });
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_handle++; });
        rec.watch_all({hud_element_open::address, sound_pitch_set::address, object_event_default::address,
                       entity_cell_unlink::address});
    }
    // The carrier's block sits at the same offset as a turret's but has another layout, so each
    // view fits only its own kind of object.
    hud_armed_unit_carrier_block block() const { return hud_armed_unit_carrier_block(ctx, carrier_at + block_off); }
    motion_record motion() const { return motion_record(ctx, carrier_at + motion_off); }
    game_object carrier() const { return game_object(ctx, carrier_at); }
    game_object player() const { return game_object(ctx, player_at); }
    hud_armed_unit_actor carrier_actor() const { return actor(ctx, carrier_at); }
};

// The view being drawn, for the carrier's glow sprites: camera at the origin
// looking down +z with projection distance 1000 (the coprocessor's 256,
// screen centre (160, 120)), depth shift 0, a 64-entry ordering table whose
// words are 0x12abc000 + entry, a packet area and the glow's material; the
// carrier's bone 0 turned a quarter back about y, so the model's x axis
// points at the camera (a vertex's x is its depth).
constexpr u32 ot_at = 0x8016f000, packets_at = 0x8016f400, slots_at = 0x8016f800, material_at = 0x8016f900;
constexpr u32 ot_count = 64;
inline void glow_draw_state(guest_context& ctx) {
    const render_view v(ctx, view_at);
    v.rotation().set_identity();
    // This distance scales the sprite, while the coprocessor's 256 places it on screen. Facing the
    // camera, the base size is 24 x 1000 = 24000, which at depth 64 gives 24000 / 64 = 375.
    v.set_projection(1000);
    scratch_current_view.set(ctx, view_at);
    scratch_depth_shift.set(ctx, 0);
    scratch_ot_count.set(ctx, ot_count);
    scratch_ot_current.set(ctx, ot_at);
    // One word past the table is filled too, so that a write beyond entry 63 shows. The nonzero
    // top byte reveals whether the old word is merged whole into the first packet's link: 0x12
    // with the packet's 0x09 gives 0x1b.
    for (u32 k = 0; k < ot_count + 1; ++k) guest_write32(ctx, ot_at + 4 * k, 0x12abc000 + k);
    // Room for eight packets of ten words. The pattern shows which halves and words a draw left
    // unwritten.
    for (u32 k = 0; k < 8 * 10; ++k) guest_write32(ctx, packets_at + 4 * k, 0xeeeeeeee);
    packet_write_ptr.set(ctx, packets_at);
    // The limit is also where slots_at begins, so packets that respect it cannot reach the slot
    // table.
    packet_limit.set(ctx, packets_at + 0x400);
    texture_slot_table.set(ctx, slots_at);
    // Slots are four-byte addresses, and the glow finds its material through slot 57, at byte 228.
    guest_write32(ctx, slots_at + 4 * 57, material_at);
    const world_material m(ctx, material_at);
    // Each corner gets a different value, so a swap between corners shows up in the packet.
    m.set_corner0_clut(0x7a401020), m.set_corner1_page(0x002f1030), m.set_corner2_uv(0x3010), m.set_corner3_uv(0x3030);
    // The screen centre is held with 16 fraction bits, hence the shifts. With 256 as the distance,
    // a point at depth 256 keeps its offsets: (-20, 20, 256) lands on (140, 140).
    gte_write_control(ctx, 24, 160u << 16);
    gte_write_control(ctx, 25, 120u << 16);
    gte_write_control(ctx, 26, 256);
    call<rotation_about_y>(ctx, (u32)-1024, bone(ctx, carrier_at, 0).world());
    // With the bone at the camera, depth comes from the vertices alone: a midpoint at x 232 plus
    // the glow's 24 lies at depth 256.
    for (u32 i = 0; i < 3; ++i) bone(ctx, carrier_at, 0).world().set_t(i, 0);
}

}  // namespace armed_unit_test

// Synthetic tovak5a and ti images with one area-5 character (object, private
// block, entity, actor, class, model with bones, part set, collision body
// with four primitives, motion record, component record), the player, up to
// twelve charges in the object list, and recording stand-ins for the main
// executable's services. task_yield is the frame loop: it counts frames,
// plays the animation service's part (a requested animation is taken up at
// the next frame and ends `anim_frames` frames later) and runs the test's
// hook. `seams` is tovak5a's layout with the task's four callees and the
// ground-wave routines moved to image offsets without a body, where
// recording stand-ins sit.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area5_character/area5_character.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entry_table.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace area5_test {

constexpr u32 image_5a = 0x80100000, size_5a = 0x2cb00;  // sizes other than the listed images'
constexpr u32 image_ti = 0x80130000, size_ti = 0x44700;
constexpr u32 object_at = 0x80180000, block_at = object_at + 196, entity_at = 0x80180400, actor_at = 0x80180500,
              class_at = 0x80180600, model_at = 0x80180700, skeleton_at = 0x80180720, bones_at = 0x80181000,
              parts_at = 0x80182000, body_at = 0x80182400, prims_at = body_at + 76, motion_at = 0x80182800,
              entries_at = 0x80182a00;
constexpr u32 player_at = 0x80183000, target_at = 0x80183400;
constexpr u32 charges_at = 0x80184000, charge_stride = 0x400;  // object, entity +0x100, motion +0x180, body +0x280
constexpr u32 jet_at = 0x80190000, jet_block_at = 0x80190100, jet_vertices_at = 0x80190200,
              jet_prims_at = 0x80190800;
constexpr u32 heap_block_at = 0x80198000, wave_record_at = 0x80199000, vertices_at = 0x8019a000;
constexpr u32 view_at = 0x8019c000;
constexpr s32 character_id = 0x801, other_id = 0x802;
// Where the seams' stand-ins sit in the tovak5a image.
constexpr u32 wander_seam = 0x100, parts_seam = 0x110, seek_seam = 0x120, push_seam = 0x130, wave_seam = 0x1000;

inline area5_char_layout seams_layout() {
    area5_char_layout l = area5_char_in_tovak5a;
    l.wander = wander_seam, l.parts_set = parts_seam, l.seek_charge = seek_seam, l.ground_push = push_seam;
    l.wave = nearby_cells_layout{tovak5a_image, wave_seam};
    return l;
}
inline u32 charge_object(u32 k) { return charges_at + charge_stride * k; }
inline u32 lock_5a(u32 offset) { return image_5a + offset; }

struct area5_fixture : game_machine {
    call_recorder rec;
    area5_char_layout seams = seams_layout();
    std::vector<u32> objects;  // the object list, in order
    // The frame loop.
    int frame = 0, frame_limit = 3000;
    int anim_frames = 3, anim_age = 0;
    std::vector<std::pair<s16, int>> anims;  // primary animations taken up, with their frame
    std::function<void(int)> each_frame;
    u32 query_answer = 0, floor_answer = 1, seek_answer = 0;
    u32 mesh_answer = jet_at;
    s32 yaw_answer[2] = {0, 0};  // angles_toward_point: the first and second call of a pair
    u32 yaw_calls = 0;

    explicit area5_fixture(bool counting_yield = true) {
        synthetic_overlay_load("tovak5a", &overlay_base_tovak5a, image_5a, size_5a);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, size_ti);
        main_view.set(ctx, view_at);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        build_character();
        link({object_at, player_at});
        rec.watch(mesh_instance_create::address, 0, [this](guest_context& c) { c.v0() = mesh_answer; });
        rec.watch(sound_play::address, 0x40);
        rec.watch(world_query::address, 0, [this](guest_context& c) { c.v0() = query_answer; });
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor_answer; });
        rec.watch(image_5a + seek_seam, 0, [this](guest_context& c) { c.v0() = seek_answer; });
        rec.watch(angles_toward_point::address, 0, [this](guest_context& c) {
            guest_write16(c, c.a2() + 2, (u16)yaw_answer[yaw_calls++ % 2]);
        });
        rec.watch_all({sound_stop::address, object_event_post::address, object_post_delete::address,
                       explosion_spawn::address, mesh_instance_attach::address, mesh_instance_release_chain::address,
                       matrix_look_at::address, vector_normalize_short::address, object_post_hit::address,
                       object_event_default::address, object_track_start::address, actor_set_mover::address,
                       heap_free::address, object_set_position::address, motion_seek_point::address,
                       image_5a + wander_seam, image_5a + parts_seam, image_5a + push_seam,
                       image_5a + wave_seam + nearby_cells::step_at, image_5a + wave_seam + nearby_cells::free_at});
        stub_at<fixed_sqrt>([](guest_context& c) {
            u32 r = 0;
            while ((u64)(r + 1) * (r + 1) <= (u32)c.a0()) ++r;
            c.v0() = r;
        });
        if (counting_yield) stub_at<task_yield>([this](guest_context&) { next_frame(); });
    }

    void build_character() {
        const game_object o(ctx, object_at);
        o.set_private_block(block_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_class_desc(class_at);
        o.set_model_instance(model_at);
        o.set_part_set(parts_at);
        o.set_collision_body(body_at);
        o.set_motion(motion_at);
        o.set_entry_table(entries_at);
        o.set_flags_e(0);
        o.placement().set_identity();
        o.set_health(100);
        entity_record(ctx, entity_at).set_id(character_id);
        entity_record(ctx, entity_at).set_type(area5::character_type);
        class_descriptor(ctx, class_at).set_health(100);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        part_set(ctx, parts_at).set_first_part(parts_at + part_set::record_size);
        collision_body(ctx, body_at).set_prims(prims_at);
        actor().set_target(0);
        actor().set_distance(0x7fffffff);
    }
    // Puts `list` into the live object list, in order.
    void link(std::vector<u32> list) {
        objects = list;
        const game_object sentinel = object_list(ctx);
        u32 prev = sentinel.at;
        for (u32 at : list) {
            game_object(ctx, prev).set_next(at);
            prev = at;
        }
        game_object(ctx, prev).set_next(sentinel.at);
    }
    // Charge k at (x, y, z) with the squared radius `radius_sq`, put into the list.
    game_object add_charge(u32 k, s32 x, s32 y, s32 z, s32 radius_sq = 100) {
        const game_object c(ctx, charge_object(k));
        c.set_entity(c.at + 0x100);
        c.set_private_block(c.at + 196);
        c.set_motion(c.at + 0x180);
        c.set_collision_body(c.at + 0x280);
        collision_body(ctx, c.at + 0x280).set_prims(c.at + 0x280 + 76);
        entity_record(ctx, c.at + 0x100).set_type(area5::charge_type);
        entity_record(ctx, c.at + 0x100).set_id((s32)(0x900 + k));
        c.set_position_x(x), c.set_position_y(y), c.set_position_z(z);
        c.set_radius_squared(radius_sq);
        objects.push_back(c.at);
        link(objects);
        return c;
    }
    // Bone n's world translation.
    void bone_at(u32 n, s32 x, s32 y, s32 z) {
        const gte_matrix w = skeleton_bone(skeleton_record(ctx, skeleton_at), n).world();
        w.set_t(0, x), w.set_t(1, y), w.set_t(2, z);
    }
    void place(u32 object, s32 x, s32 y, s32 z) {
        const game_object o(ctx, object);
        o.set_position_x(x), o.set_position_y(y), o.set_position_z(z);
    }

    game_object object() { return game_object(ctx, object_at); }
    area5_char_block block() { return area5_char_block(ctx, block_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    motion_record motion() { return motion_record(ctx, motion_at); }
    collision_prim prim(u32 n) { return collision_prim(ctx, prims_at + collision_prim_size * n); }
    u32 state() { return block().state(); }
    void flags_e_set(u32 bits) { object().set_flags_e(object().flags_e() | bits); }
    // A target with squared distance d.
    void target(u32 d_sq) {
        actor().set_target(target_at);
        actor().set_distance((s32)d_sq);
    }

    void next_frame() {
        ++frame;
        const game_object o = object();
        if (o.anim_request_flags() & 1) {
            anims.push_back({(s16)o.anim_request(0), frame});
            o.set_anim_request_flags(o.anim_request_flags() & ~1u);
            anim_age = 0;
        } else if ((o.flags_e() & 0x80000) == 0 && ++anim_age >= anim_frames) {
            o.set_flags_e(o.flags_e() | 0x80000);
        }
        if (each_frame) each_frame(frame);
        if (frame > frame_limit) {
            ADD_FAILURE() << "the task still runs after " << frame_limit << " frames";
            std::abort();
        }
    }
    // The primary animations requested, with the one a returning task left.
    std::vector<s16> anim_ids() {
        std::vector<s16> out;
        for (const auto& a : anims) out.push_back(a.first);
        if (object().anim_request_flags() & 1) out.push_back((s16)object().anim_request(0));
        return out;
    }
    std::vector<u32> parts_calls() {
        std::vector<u32> out;
        for (const auto& c : rec.to(image_5a + parts_seam)) out.push_back(c.a0 << 8 | c.a1 << 4 | c.a2);
        return out;
    }
};

// The value the game's generator gives after `seed`, and the seed after it.
inline u32 random_after(u32 seed) { return ((seed * 0x41c64e6du + 12345u) >> 16) & 0x7fff; }
inline u32 seed_after(u32 seed) { return seed * 0x41c64e6du + 12345u; }

}  // namespace area5_test

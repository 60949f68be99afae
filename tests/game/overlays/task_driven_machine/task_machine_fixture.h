// Synthetic tovak4d and tovak6c images with one task-driven machine (object,
// private block, actor, class, model with bones, part set, collision body,
// motion record), the player, a target, and recording stand-ins for the main
// executable's services. task_yield is the frame loop: it counts frames,
// plays the animation service's part (a requested animation is taken up and
// ends `anim_frames` frames later) and runs the test's hook.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/declarations/overlays/task_driven_machine/task_driven_machine.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/declarations/overlays/track_ride/registered_item_block.h"
#include "game/records/actor_record.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/task_machine_block.h"
#include "tests/game/main/call_recorder.h"

namespace task_machine_test {

// Neither image may reach another record. 6c ends at 0x80134600, which leaves the space from
// 0x80140000 up to the object at 0x80160000 free for a further image loaded by a test.
constexpr u32 image_4d = 0x80100000, size_4d = 0x16700;  // sizes other than the listed images'
constexpr u32 image_6c = 0x80120000, size_6c = 0x14600;
// The private block starts 196 bytes into the object's own area, so the gap before entity_at has
// to hold both. A new record needs an address clear of all the ranges listed here.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, entity_at = 0x80160400, actor_at = 0x80160500,
              class_at = 0x80160600, model_at = 0x80160700, skeleton_at = 0x80160720, bones_at = 0x80161000,
              data_at = 0x80162000, parts_at = 0x80165000, body_at = 0x80165200, prim_at = 0x80165300,
              face_at = 0x80165400, motion_at = 0x80165500;
constexpr u32 player_at = 0x80166000, player_character_at = 0x80166200, target_at = 0x80167000;
constexpr u32 aim_point_at = 0x80168000, reports_at = 0x80169000;  // one 64-byte report per item
constexpr u32 meshes_at = 0x80170000, mesh_stride = 0x200;         // instance, its matrix at +0x100
constexpr u32 view_at = 0x80178000;
// Handles count up from a positive number, so none that a test sees can be confused with -1, the
// value that stands for no sound held.
constexpr s32 first_handle = 0x40;

inline u32 mesh(u32 n) { return meshes_at + mesh_stride * n; }
// Meshes in the order creation makes them.
constexpr u32 muzzle_0 = 0, muzzle_1 = 1, muzzle_3 = 2, pulse = 3, sphere = 4;

// One sound_play call, from registers a0, a2 and a3. The second argument, a1, is not kept.
struct sound_call {
    u32 sound, position, owner;
    bool operator==(const sound_call&) const = default;
};

struct machine_fixture : game_machine {
    call_recorder rec;
    std::vector<sound_call> sounds;
    // One list serves every routine watched for stack words, in call order, so entry n belongs to
    // the nth such call, whichever routine it was.
    std::vector<std::vector<u32>> stack_args;  // fifth and sixth words of the calls that take them
    std::vector<u32> no_mesh;                   // assets mesh_instance_from_asset answers 0 for
    u32 meshes_made = 0;
    s32 next_handle = first_handle;
    s32 atan_answer = 0;
    // The frame loop.
    int frame = 0, frame_limit = 3000;
    // With 3, a request taken up in frame 1 sets the age to 0; frames 2, 3 and 4 raise it to 1, 2
    // and 3, and frame 4 sets the end bit.
    int anim_frames = 3, anim_age = 0;
    std::vector<std::pair<s16, int>> anims;  // animations taken up, with their frame
    std::function<void(int)> each_frame;

    // `counting_yield` false leaves task_yield to the game's code (a fibre test).
    explicit machine_fixture(bool counting_yield = true) {
        synthetic_overlay_load("tovak4d", &overlay_base_tovak4d, image_4d, size_4d);
        synthetic_overlay_load("tovak6c", &overlay_base_tovak6c, image_6c, size_6c);
        main_view.set(ctx, view_at);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        build_machine();
        game_object(ctx, player_at).set_character(player_character_at);
        character_record(ctx, player_character_at).set_escape_count(0);
        // Eight slots are prepared although creation asks for five. Starting from identity lets a
        // test tell which matrix entries a routine has changed.
        for (u32 n = 0; n < 8; ++n) {
            const mesh_instance m(ctx, mesh(n));
            m.set_flags(0);
            m.set_local_matrix(mesh(n) + 0x100);
            gte_matrix(ctx, mesh(n) + 0x100).set_identity();
        }
        for (u32 k = 0; k < 4; ++k) report(k, 0, 0);

        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            // A refused asset returns before meshes_made is raised, so it uses up no slot: the
            // next mesh that is made takes the number the refused one would have had.
            for (u32 a : no_mesh)
                if (a == c.a0()) {
                    c.v0() = 0;
                    return;
                }
            c.v0() = mesh(meshes_made++);
        });
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            sounds.push_back({c.a0(), c.a2(), c.a3()});
            c.v0() = (u32)next_handle++;
        });
        // The answer depends on which item is asked about, so a test steers each item through
        // report(k). An address that is none of the four leaves v0 as it was.
        rec.watch(registered_item_update::address, 0, [](guest_context& c) {
            for (u32 k = 0; k < 4; ++k)
                if (c.a0() == block_at + item_offset(k)) c.v0() = reports_at + 64 * k;
        });
        rec.watch(fixed_atan2::address, 0, [this](guest_context& c) { c.v0() = (u32)atan_answer; });
        // By the MIPS calling convention the first 16 bytes above sp are reserved for the four
        // register arguments, so the fifth and sixth words lie at sp + 16 and sp + 20. They are
        // read during the call because the caller may reuse those slots afterwards.
        rec.watch(object_sight_test::address, 0, [this](guest_context& c) {
            stack_args.push_back({guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
            c.v0() = aim_point_at;
        });
        rec.watch(object_push::address, 0, [this](guest_context& c) {
            stack_args.push_back({guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
        });
        for (u32 a : {ring_points_make::address, mesh_faces_build::address, mesh_faces_build_centred::address})
            rec.watch(a, 0, [this](guest_context& c) {
                stack_args.push_back({guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
            });
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       registered_item_create::address, registered_item_release::address, sound_stop::address,
                       object_kill::address, object_event_default::address, object_anim_apply_request::address,
                       rotation_about_x::address, matrix_multiply::address, object_post_hit::address,
                       actor_follow_path::address, debug_print_value::address, bytes_clear::address,
                       primitive_fields_copy::address});
        // Integer square root and a rounding-free unit vector.
        stub_at<fixed_sqrt>([](guest_context& c) {
            // Counts up to the largest r whose square does not exceed the input, so 10 gives 3.
            // The u64 product matters near the top of the range: 65536 squared would wrap to 0 in
            // 32 bits and the loop would never end.
            u32 r = 0;
            while ((u64)(r + 1) * (r + 1) <= (u32)c.a0()) ++r;
            c.v0() = r;
        });
        stub_at<vector_normalize_short_scaled>([](guest_context& c) {
            const short_vector in(c, c.a0()), out(c, c.a1());
            // The input is read in full before any output is written, so both may be the same
            // vector. Lengths are scaled to 4096 and cut towards zero: (3, 4, 0) becomes (2457,
            // 3276, 0). A zero vector leaves the output untouched.
            const double x = in.x(), y = in.y(), z = in.z(), len = std::sqrt(x * x + y * y + z * z);
            if (len == 0) return;
            out.set_x((s16)(x * 4096 / len));
            out.set_y((s16)(y * 4096 / len));
            out.set_z((s16)(z * 4096 / len));
        });
        if (counting_yield) stub_at<task_yield>([this](guest_context&) { next_frame(); });
    }

    // The items are unevenly spaced in the block, hence a table instead of a stride. k must be 0
    // to 3, as nothing checks it.
    static u32 item_offset(u32 k) {
        const u32 offsets[] = {60, 104, 140, 228};
        return offsets[k];
    }

    void build_machine() {
        const game_object o(ctx, object_at);
        o.set_private_block(block_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_class_desc(class_at);
        o.set_model_instance(model_at);
        o.set_part_set(parts_at);
        o.set_collision_body(body_at);
        o.set_motion(motion_at);
        o.set_flags_e(0);
        o.placement().set_identity();
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(data_at);
        part_set(ctx, parts_at).set_first_part(parts_at + part_set::record_size);
        collision_body(ctx, body_at).set_prims(prim_at);
        collision_prim(ctx, prim_at).set_face(face_at);
        class_descriptor(ctx, class_at).set_health(100);
        o.set_health(100);
        const task_machine_block b = block();
        // The two kinds of absence differ: a mesh pointer is empty at 0, a sound handle at -1.
        b.set_pulse(0), b.set_sphere(0), b.set_muzzle_0(0), b.set_muzzle_1(0), b.set_muzzle_3(0);
        b.set_loop_sound(-1), b.set_muzzle_sound(-1), b.set_hum_sound(-1);
        // With no target the squared distance is the largest s32, so it cannot pass for a near
        // one.
        actor().set_target(0);
        actor().set_distance(0x7fffffff);
    }
    // The five meshes creation would have made, in its order.
    void meshes_placed() {
        // This leaves meshes_made alone, so a mesh requested afterwards would again be answered
        // with mesh(0).
        const task_machine_block b = block();
        b.set_muzzle_0(mesh(muzzle_0)), b.set_muzzle_1(mesh(muzzle_1)), b.set_muzzle_3(mesh(muzzle_3));
        b.set_pulse(mesh(pulse)), b.set_sphere(mesh(sphere));
    }

    // These accessors return views onto guest memory, so a test sees what the routine wrote and
    // its own setters change what the routine will read.
    game_object object() { return game_object(ctx, object_at); }
    task_machine_block block() { return task_machine_block(ctx, block_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    registered_item_block item(u32 k) { return registered_item_block(ctx, block_at + item_offset(k)); }
    mesh_instance instance(u32 n) { return mesh_instance(ctx, mesh(n)); }
    gte_matrix instance_matrix(u32 n) { return gte_matrix(ctx, mesh(n) + 0x100); }
    s16 player_lock() { return character_record(ctx, player_character_at).escape_count(); }
    void set_player_lock(s16 v) { character_record(ctx, player_character_at).set_escape_count(v); }
    void report(u32 k, u32 tracked, u32 state) {
        const registered_item_report r(ctx, reports_at + 64 * k);
        r.set_tracked(tracked);
        r.set_state(state);
    }
    void flags(u32 f) { block().set_flags(f); }
    u32 flags() { return block().flags(); }
    void flags_e_set(u32 bits) { object().set_flags_e(object().flags_e() | bits); }
    // A target with squared distance `d` x `d` in the actor record.
    void target(u32 d) {
        // The actor record holds the square and the block holds the plain distance, so 2500 is
        // stored as 6250000 and as 2500. Keep d at or below 32767, or the s16 in the block turns
        // negative.
        actor().set_target(target_at);
        actor().set_distance((s32)(d * d));
        block().set_distance((s16)d);
    }

    // One frame of the loop: what the animation service does with the
    // object's requests, then the test's hook.
    void next_frame() {
        ++frame;
        const game_object o = object();
        // Bit 0 marks a pending request. Taking one up and ageing the running animation exclude
        // each other within a frame, and the end bit 0x80000 is never cleared here, so ageing
        // stands still until something else clears it.
        if (o.anim_request_flags() & 1) {
            anims.push_back({(s16)o.anim_request(0), frame});
            o.set_anim_request_flags(o.anim_request_flags() & ~1u);
            anim_age = 0;
        } else if ((o.flags_e() & 0x80000) == 0 && ++anim_age >= anim_frames) {
            o.set_flags_e(o.flags_e() | 0x80000);
        }
        // The hook runs after the animation step, so it already sees an end bit set in this frame,
        // and whatever it changes is in place when the task resumes.
        if (each_frame) each_frame(frame);
        // ADD_FAILURE only records the failure and returns, which would let an endless task go on
        // yielding, so the process is stopped here.
        if (frame > frame_limit) {
            ADD_FAILURE() << "the task still runs after " << frame_limit << " frames";
            std::abort();
        }
    }
    // The animations requested, with the one a returning task left behind.
    std::vector<s16> anim_ids() {
        std::vector<s16> out;
        for (const auto& a : anims) out.push_back(a.first);
        // A task that returns right after a request never yields again, so next_frame has not
        // moved that request into anims.
        if (object().anim_request_flags() & 1) out.push_back((s16)object().anim_request(0));
        return out;
    }
    // nth counts from 0 and drops only on a match, because && skips the decrement for other
    // animations. The answer is -1 if the animation was taken up too few times.
    int frame_of(s16 anim, int nth = 0) {
        for (const auto& a : anims)
            if (a.first == anim && nth-- == 0) return a.second;
        return -1;
    }
    std::vector<u32> sound_ids() {
        std::vector<u32> out;
        for (const sound_call& s : sounds) out.push_back(s.sound);
        return out;
    }
};

// The value the game's generator gives after `seed`.
inline u32 random_after(u32 seed) { return ((seed * 0x41c64e6du + 12345u) >> 16) & 0x7fff; }
// The generator's full 32-bit state, of which random_after shows bits 16 to 30. From seed 1 the
// state is 0x41c67ea6 and the value 0x41c6. Feed this result, not the value, into the next step.
inline u32 seed_after(u32 seed) { return seed * 0x41c64e6du + 12345u; }

}  // namespace task_machine_test

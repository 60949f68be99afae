// A synthetic tovak1 image (and ti, tovak2b on request) with an attitude-jet
// craft, its model's bone 0, vertex block and collision body, and recording
// stand-ins for the services the craft calls.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace aligned_gte_actor_test {

// Images at sizes other than the real ones.
constexpr u32 image_1 = 0x80100000, image_1_size = 0x34000;
// This range begins exactly where tovak1's ends (0x80100000 + 0x34000) and stops at 0x80174000,
// below craft_at, so both images can be loaded together without touching the records.
constexpr u32 image_ti = 0x80134000, image_ti_size = 0x40000;
constexpr u32 image_2b = 0x801a0000, image_2b_size = 0x22000;
// tovak1's routines and data (offsets in the image).
constexpr u32 reference_1 = 0x840, floor_point_1 = 0x31594, beacon_asset_1 = 0x2d474, light_vector_1 = 0x2d0d8,
              animator_template_1 = 0x2d448, slab_asset_1 = 0x2d554, inner_asset_1 = 0x2d5b0, particles_1 = 0x2d644;

// These records are placed by hand with fixed gaps. The private block starts 196 bytes into the
// craft and has room up to model_at, 828 bytes later. A record that grows past its gap would
// overwrite the next one.
constexpr u32 craft_at = 0x80180000, block_at = craft_at + 196, model_at = 0x80180400, skeleton_at = 0x80180420,
              bones_at = 0x80180500, body_at = 0x80180600, entity_at = 0x80180900, points_at = 0x80181000;
// With a stride of 0x200, sixteen instances fit before lights_at. The space from +0x100 to the end
// of a slot holds 32 vertices of 8 bytes.
constexpr u32 meshes_at = 0x80184000, mesh_stride = 0x200;  // instance; +0x60 its matrix; +0x80 placement; +0x100 vertices
constexpr u32 lights_at = 0x80186000, animators_at = 0x80186400, groups_at = 0x80186800, view_at = 0x80187000,
              floor_at = 0x80187400, scratch_at = 0x80188000;
// A fixed start value lets a test replay the same draws on its own copy and predict the numbers
// the craft will use.
constexpr u32 seed = 0x2468ace1;

// The game's random step, as the craft's routines draw it.
inline u32 draw(u32& s) {
    // The state is stepped first, wrapping at 32 bits, and the result is bits 16 to 30, so 0 to
    // 32767. Because s is a reference, repeated calls walk the sequence in order, and s ends at
    // the value the game's seed should hold after as many draws.
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7fff;
}

// The result is a view onto guest memory, so setting a field through it changes the bone that the
// craft reads.
inline gte_matrix bone_0(guest_context& ctx) { return bone_record(ctx, bones_at).world(); }
inline mesh_vertex vertex(guest_context& ctx, u32 instance, u32 i) {
    return mesh_vertex(ctx, mesh_instance(ctx, instance).vertices() + 8 * i);
}

struct craft_machine : game_machine {
    call_recorder rec;
    // Each counter picks the slot for the next creation of its kind, which makes addresses
    // predictable: the second mesh instance is at 0x80184000 + 0x200 = 0x80184200.
    u32 meshes = 0, lights = 0, animators = 0, groups = 0;
    bool creations_fail = false;
    // world_query's answer and the segments it was given.
    u32 hit = 0;
    // Copied into the caller's result record only when hit is nonzero.
    std::array<s16, 3> hit_point{};
    std::vector<std::array<s16, 6>> segments;

    // The image has to be loaded before set_reference writes the reference direction into it, and
    // the object's pointers are set before a test calls any of the craft's routines.
    craft_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        seed_maths_tables(ctx);
        main_view.set(ctx, view_at);
        current_object.set(ctx, craft_at);
        game_random_seed.set(ctx, seed);
        const game_object o(ctx, craft_at);
        o.set_private_block(block_at);
        o.set_model_instance(model_at);
        o.set_collision_body(body_at);
        o.set_entity(entity_at);
        o.set_flags_e(0);
        o.placement().set_identity();
        // Three different values, one of them negative, so a swapped axis or a lost sign shows in
        // a world position.
        o.set_position_x(500), o.set_position_y(-60), o.set_position_z(700);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        bone_0(ctx).set_identity();
        collision_body(ctx, body_at).set_prims(body_at + collision_body::record_size);
        collision_body(ctx, body_at).set_summary(0x0101);
        // The reference direction: straight up the y axis.
        set_reference(image_1 + reference_1, 0, 4096, 0);

        // Stands in for mesh creation with a cleared record, so nonzero flags, fade or depth bias
        // seen by a test come from the craft's own writes.
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            if (creations_fail) return;
            const u32 m = meshes_at + mesh_stride * meshes++;
            const mesh_instance mi(c, m);
            mi.set_flags(0), mi.set_depth_bias(0), mi.set_fade(0);
            mi.set_local_matrix(m + 0x60);
            gte_matrix(c, m + 0x60).set_identity();
            // A nonzero second argument becomes the instance's placement by address, not by copy,
            // so the mesh follows whatever matrix the caller named. With 0 the instance uses its
            // own matrix at +0x80.
            mi.set_placement(c.a1() != 0 ? c.a1() : m + 0x80);
            gte_matrix(c, m + 0x80).set_identity();
            mi.set_vertices(m + 0x100);
            c.v0() = m;
        });
        rec.watch(light_point_create::address, 0, [this](guest_context& c) {
            if (creations_fail) return;
            const u32 l = lights_at + 0x40 * lights++;
            point_light(c, l).node().set_flags(0);
            c.v0() = l;
        });
        // The animator starts active, so a craft routine that stops it makes a visible change.
        rec.watch(value_animator_create::address, 0, [this](guest_context& c) {
            if (creations_fail) return;
            const u32 a = animators_at + 0x80 * animators++;
            value_animator(c, a).set_flags(value_animator_bits::active);
            c.v0() = a;
        });
        // Flags start at 0, so a flag found later on the group was put there by the craft.
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            if (creations_fail) return;
            const u32 g = groups_at + 0x100 * groups++;
            const particle_group pg(c, g);
            pg.set_flags(0);
            pg.set_placement(g + 0x80);
            gte_matrix(c, g + 0x80).set_identity();
            c.v0() = g;
        });
        // Records the start and end of every query, hit or miss, then answers with hit.
        rec.watch(world_query::address, 0, [this](guest_context& c) {
            const short_vector a(c, c.a0()), b(c, c.a1());
            segments.push_back({a.x(), a.y(), a.z(), b.x(), b.y(), b.z()});
            if (hit != 0) {
                // The first four arguments travel in registers and have 16 bytes reserved on the
                // stack, so the fifth is at sp + 16 and this one, the seventh, at sp + 24.
                const collision_result r(c, guest_read32(c, c.sp() + 24));
                for (u32 i = 0; i < 3; ++i) r.set_point(i, hit_point[i]);
            }
            c.v0() = hit;
        });
        // The maths library's normalising is table-driven and a few units off
        // with the tables a test seeds; the craft's own steps are checked on
        // exact unit vectors instead.
        for (u32 a : {vector_normalize::address, vector_normalize_scaled::address})
            stub_at(a, [](guest_context& c) {
                const long_vector in(c, c.a0()), out(c, c.a1());
                // Summed in double because the squares of 32-bit components could overflow an s32.
                double sum = 0;
                for (u32 i = 0; i < 3; ++i) sum += (double)in.v(i) * in.v(i);
                const double length = std::sqrt(sum);
                s32 v[3] = {0, 0, 0};
                // A zero vector gives zeros instead of a division by zero. Otherwise 4096 stands
                // for 1.0: (3, 0, 4) has length 5 and becomes (2458, 0, 3277).
                if (length > 0)
                    for (u32 i = 0; i < 3; ++i) v[i] = (s32)std::lround(in.v(i) * 4096.0 / length);
                // Written after the input has been read in full, so a caller may pass the same
                // address for both.
                for (u32 i = 0; i < 3; ++i) out.set_v(i, v[i]);
            });
        // These calls are recorded without any further effect, so tests judge them by their
        // arguments and their number.
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       value_animator_destroy::address, draw_node_free::address, particle_group_destroy::address,
                       sound_pitch_set::address, sound_stop::address});
    }

    void set_reference(u32 at, s32 x, s32 y, s32 z) {
        guest_write32(ctx, at, (u32)x), guest_write32(ctx, at + 4, (u32)y), guest_write32(ctx, at + 8, (u32)z);
    }
    // Adds the second image beside tovak1. Its reference direction sits at a different offset but
    // gets the same value, so expectations carry over between the two.
    void load_ti() {
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, image_ti_size);
        set_reference(image_ti + 0x79c, 0, 4096, 0);
    }
    // A model vertex entry of the vertex block.
    void set_point(u32 offset, s16 x, s16 y, s16 z) {
        // The offset is in bytes from points_at, not a vertex index.
        const short_vector p(ctx, points_at + offset);
        p.set_x(x), p.set_y(y), p.set_z(z), p.set_spare(0);
    }
    game_object craft() { return game_object(ctx, craft_at); }
    aligned_gte_actor_block block() { return aligned_gte_actor_block(ctx, block_at); }
};

}  // namespace aligned_gte_actor_test

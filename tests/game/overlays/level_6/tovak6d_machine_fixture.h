// Level 6d's hovering machine and its homing projectiles against stand-in
// services: a listed tovak6d image, a machine object with its model,
// skeleton and collision body, projectile objects with their private
// blocks, and mesh instances handed out by the stand-ins.
#pragma once
#include "game/library/maths.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6d_machine.h"
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton_record.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

namespace machine_6d_test {

using level_6_test::image;
using script_test::timed_call;

// The blocks are spaced so that none runs into the next. Creation averages model points as far out
// as model_data + 0x8914 = 0x8013a914, so the collision body must start beyond that.
constexpr u32 machine_at = 0x80130000, machine_motion = 0x80130400, model_at = 0x80130800,
              skeleton_at = 0x80130900, bones_at = 0x80131000, model_data = 0x80132000, body_at = 0x8013c000;
// One 0x800-byte slot holds a projectile object, its private block at +196 and its motion record
// at +0x400, so the index alone locates all three. Eight slots end at 0x80174000, below the
// meshes.
constexpr u32 projectiles_at = 0x80170000, projectile_stride = 0x800;
constexpr u32 meshes_at = 0x80180000, mesh_stride = 0x200;
constexpr u32 groups_at = 0x80190000;
constexpr u32 player_at = 0x801a0000, sampled_at = 0x801a1000;
constexpr u32 record_at = image + 0x1102c;

inline u32 at(u32 offset) { return image + offset; }
inline u32 projectile_at(u32 i) { return projectiles_at + projectile_stride * i; }
inline u32 block_at(u32 i) { return projectile_at(i) + 196; }
inline u32 projectile_motion(u32 i) { return projectile_at(i) + 0x400; }

using level_6_test::reference_lcg;

// The three counters double as the next free index, so mesh(n), group(n) and projectile_at(n) name
// the nth thing handed out, counted from 0.
struct machine_6d : level_6_test::level_6_machine {
    u32 meshes = 0, groups = 0, spawns = 0;
    // When false, a spawn is still recorded but creates nothing and leaves v0 untouched.
    bool spawn_creates = true;

    machine_6d() : level_6_machine("tovak6d", 0x16c38) {
        // The machine object and its model.
        const game_object o(ctx, machine_at);
        o.set_motion(machine_motion);
        o.set_model_instance(model_at);
        o.set_collision_body(body_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(ctx, skeleton_at).set_model_header(model_data);
        // The machine's routines take no object argument and work on current_object, so it has to
        // be set before they are called.
        current_object.set(ctx, machine_at);
        player_object.set(ctx, player_at);
        for (u32 i = 0; i < 8; ++i) {
            const game_object p(ctx, projectile_at(i));
            p.set_private_block(block_at(i));
            p.set_motion(projectile_motion(i));
        }
        // Both mesh services share this body and one counter, so a mesh's number follows creation
        // order whichever service made it. The matrices and vertices lie inside the mesh's own
        // 0x200 bytes. The colour table differs per mesh because the counter has already advanced
        // when it is stored.
        const auto new_mesh = [this](guest_context& c, u32 service) {
            record(service, c, 2);
            const u32 m = meshes_at + mesh_stride * meshes++;
            const mesh_instance mi(ctx, m);
            mi.set_flags(0);
            mi.set_local_matrix(m + 0x60);
            mi.set_placement(m + 0x80);
            mi.set_vertices(m + 0x100);
            mi.set_colour_table(0x800c0000 + meshes);
            c.v0() = m;
        };
        stub_at<mesh_instance_from_asset>([=](guest_context& c) { new_mesh(c, mesh_instance_from_asset::address); });
        stub_at<mesh_instance_create>([=](guest_context& c) { new_mesh(c, mesh_instance_create::address); });
        stub_at<particle_group_create>([this](guest_context& c) {
            record(particle_group_create::address, c);
            // The group starts with flag 0x10 set, so a test can tell whether the caller added its
            // own bits or overwrote the word.
            const u32 g = groups_at + 0x40 * groups++;
            particle_group(ctx, g).set_flags(0x10);
            c.v0() = g;
        });
        stub_at<object_spawn_from_template>([this](guest_context& c) {
            record(object_spawn_from_template::address, c, 1);
            if (!spawn_creates) return;
            const u32 o = projectile_at(spawns++);
            // The projectile's creation works on current_object, so the new object is put there
            // for the call and the machine is restored afterwards. Without the restore, the rest
            // of the machine's creation would run on the projectile.
            const u32 keep = current_object(ctx);
            current_object.set(ctx, o);
            call<homing_projectile_create>(ctx);
            current_object.set(ctx, keep);
            c.v0() = o;
        });
        stub_at<object_past_position>([this](guest_context& c) {
            record(object_past_position::address, c, 2);
            c.v0() = sampled_at;
        });
        // Tests read these calls back in order from calls, or filtered by address through to().
        watch<hud_element_open, hud_element_close, mesh_instance_attach, registered_item_create,
              registered_item_release, particle_group_destroy, mesh_instance_release_chain,
              heap_free, sound_stop, sound_play, projectile_mesh_setup,
              mesh_instance_copy_vertices, mesh_instance_use_hex_shape, matrix_from_direction, object_post_hit,
              ray_cast_objects, world_query>();
        seed_maths_tables(ctx);
    }

    // Runs the guest's own square root, so expected distances share its rounding. The u32
    // parameter lets a sum that wrapped past 32 bits go in unchanged.
    u32 root(u32 sum) { return call<fixed_sqrt>(ctx, (s32)sum); }
    hover_machine_record machine() { return hover_machine_record(ctx, record_at); }
    u32 mesh(u32 n) const { return meshes_at + mesh_stride * n; }
    u32 group(u32 n) const { return groups_at + 0x40 * n; }
    // Arena point i: s32 x, y, z.
    void set_arena(u32 i, s32 x, s32 y, s32 z) {
        // Points are 16 bytes apart, but only three words are written. The fourth keeps its
        // content, so a test can plant a marker there.
        for (u32 k = 0; k < 3; ++k) guest_write32(ctx, at(0x11530 + 16 * i + 4 * k), (u32)(k == 0 ? x : k == 1 ? y : z));
    }
    // Reduces the recorded calls to their order, without arguments.
    std::vector<u32> addresses() const {
        std::vector<u32> out;
        for (const timed_call& c : calls) out.push_back(c.address);
        return out;
    }
};

}  // namespace machine_6d_test

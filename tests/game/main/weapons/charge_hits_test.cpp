/*
 * Runs the charge gun's hit and impact code on a simulated machine and checks the memory it leaves
 * and the calls it makes. The fixture sets the globals that the code reads and has a recorder
 * answer for mesh creation, sound, shake, rumble and message posting. Each test puts its inputs at
 * fixed guest addresses, makes the call, then compares the log, the captured spawns and the mesh
 * instances. Table rows each get a new fixture, because logs and spawns accumulate.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/declarations/main/world/world.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/weapon_damage_row.h"
#include "game/records/weapon_definition.h"
#include "tests/game/main/call_recorder.h"

namespace {

// These ranges must not overlap. Meshes are laid out upwards from meshes_at, 0x200 bytes apart, so
// the 200 spawns of the longest test end at 0x80169000.
constexpr u32 gun_at = 0x80140000, target_at = 0x80141000, shot_at = 0x80142000, rows_at = 0x80143000,
              view_at = 0x80144000, meshes_at = 0x80150000, mesh_stride = 0x200;

// Mesh instances handed out by the mesh pool: each with its local matrix
// (+0x100) and world matrix (+0x140) after it.
struct impact_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    std::vector<u32> made;
    // The mesh descriptor word +16 and the template's two values at each creation.
    struct seen {
        u32 descriptor;
        s32 life;
        s16 fog, scale;
    };
    std::vector<seen> spawns;

    impact_fixture() {
        current_object.set(ctx, gun_at);
        main_view.set(ctx, view_at);
        game_random_seed.set(ctx, 12345);
        // The stub reads the descriptor and template at the moment of creation, because a later
        // spawn may write new values into the same records. Tests on these values therefore also
        // require the code to fill them in before it creates the mesh.
        log.watch(mesh_instance_create::address, 0, [this](guest_context& c) {
            const u32 at = meshes_at + mesh_stride * (u32)made.size();
            made.push_back(at);
            mesh_instance mi(c, at);
            mi.set_local_matrix(at + 0x100);
            mi.set_placement(at + 0x140);
            const u32 anim = c.a0() == charge_spark_mesh ? charge_spark_anim : charge_burst_anim;
            spawns.push_back({c.a0(), mesh_descriptor(c, c.a0()).duration(),
                              mesh_anim_descriptor(c, anim).fog_first(), mesh_anim_descriptor(c, anim).scale_second()});
            c.v0() = at;
        });
        log.watch_all({mesh_instance_use_hex_shape::address, mesh_instance_attach::address, sound_play::address,
                       camera_shake_start::address, rumble_start::address, object_post_hit::address,
                       matrix_from_direction::address});
    }
};

// Only the low 12 bits of the damage are scaled, by level / 15 rounded down; the top four bits
// pass through. For 0x3050 at level 14, 0x050 is 80, and 80 * 14 / 15 gives 74, or 0x4a, so the
// result is 0x304a.
TEST(charge_shot_hit_object, damage_scales_with_the_level_and_keeps_the_top_bits) {
    struct row {
        u16 damage;
        s32 level;
        u16 expected;
    };
    const row rows[] = {{0x3050, 15, 0x3050}, {0x3050, 1, 0x3005}, {0x3050, 14, 0x304a},
                        {0x0fff, 15, 0x0fff}, {0x0fff, 7, 0x0777}};
    for (const row& r : rows) {
        impact_fixture f;
        weapon_table(f.ctx, 3).set_damage_rows(rows_at);
        // Row 0 gets a different amount, so that a read from the wrong row shows up in the damage.
        table_entry<weapon_damage_row>(f.ctx, rows_at, 0).set_amount(0x1111);
        table_entry<weapon_damage_row>(f.ctx, rows_at, 1).set_amount(r.damage);
        table_entry<weapon_damage_row>(f.ctx, rows_at, 1).set_damage_class(9);
        const charge_shot shot(f.ctx, shot_at);
        shot.set_struck(target_at);
        shot.struck_point().set_x(100), shot.struck_point().set_y(-200), shot.struck_point().set_z(300);
        // Stale flags are planted here to check that the hit clears them.
        hit_damage_message(f.ctx).set_flags(0xff);
        // The level comes in the low 16 bits.
        call<charge_shot_hit_object>(f.ctx, shot, 0x10000 + r.level, 0u);
        const damage_message m = hit_damage_message(f.ctx);
        EXPECT_EQ(m.damage(), r.expected) << std::hex << r.damage << " level " << r.level;
        EXPECT_EQ(m.flags(), 0u);
        EXPECT_EQ(m.info(), 3u);
        EXPECT_EQ(m.damage_class(), 9u);
        // The two coordinates share one word, x in the low half and y in the high half. As 16 bits
        // -200 is 0xff38, so the word is 0xff380064.
        EXPECT_EQ(m.impact_xy(), (u32)(u16)100 | (u32)(u16)-200 << 16);
        EXPECT_EQ(m.impact_z(), 300u);
        const auto posts = f.log.to(object_post_hit::address);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].a0, gun_at);
        EXPECT_EQ(posts[0].a1, target_at);
        EXPECT_EQ(posts[0].a2, hit_damage_message.address);
        // The spark goes to the struck point, the sound to the target's position.
        const auto sounds = f.log.to(sound_play::address);
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].a2, target_at + 40);
        // A hit on an object makes the spark alone, while a hit on the world adds the burst.
        ASSERT_EQ(f.spawns.size(), 1u);
        // The life follows the masked level: 0x1000f must count as 15 and give 16.
        EXPECT_EQ(f.spawns[0].life, r.level + 1);
    }
}

// With n = level + 1, the rows follow spark fog 4096 - 128n and scale 16 + 5n, then burst fog 4096
// - 240n and scale 128 + 56n. At level 8, n is 9, which gives 2944, 61, 1936 and 632. Levels 3 and
// 4 lie on either side of the point where the large sound, shake and rumble begin, and 14 and 15
// on either side of the strongest shake.
TEST(charge_shot_hit_world, impacts_scale_with_the_level) {
    struct row {
        s32 level;
        s16 spark_fog, spark_scale, burst_fog, burst_scale;
        u32 sound;
        s32 shake;  // 0 none
        u32 rumble;
    };
    const row rows[] = {
        {3, 3584, 36, 3136, 352, charge_small_impact_sound, 0, 0},
        {4, 3456, 41, 2896, 408, charge_large_impact_sound, 8, 3},
        {8, 2944, 61, 1936, 632, charge_large_impact_sound, 16, 4},
        {14, 2176, 91, 496, 968, charge_large_impact_sound, 16, 4},
        {15, 2048, 96, 256, 1024, charge_large_impact_sound, 24, 7},
    };
    for (const row& r : rows) {
        impact_fixture f;
        const short_vector point(f.ctx, shot_at), normal(f.ctx, shot_at + 8);
        point.set_x(1000), point.set_y(-50), point.set_z(-3000);
        normal.set_y(-4096);
        call<charge_shot_hit_world>(f.ctx, r.level, point, normal);
        ASSERT_EQ(f.spawns.size(), 2u);
        EXPECT_EQ(f.spawns[0].descriptor, charge_spark_mesh);
        EXPECT_EQ(f.spawns[0].life, r.level + 1);
        EXPECT_EQ(f.spawns[0].fog, r.spark_fog) << r.level;
        EXPECT_EQ(f.spawns[0].scale, r.spark_scale) << r.level;
        EXPECT_EQ(f.spawns[1].descriptor, charge_burst_mesh);
        EXPECT_EQ(f.spawns[1].life, r.level + 1);
        EXPECT_EQ(f.spawns[1].fog, r.burst_fog) << r.level;
        EXPECT_EQ(f.spawns[1].scale, r.burst_scale) << r.level;
        EXPECT_EQ(mesh_instance(f.ctx, f.made[0]).depth_bias(), -48);
        EXPECT_EQ(mesh_instance(f.ctx, f.made[1]).depth_bias(), -256);
        for (u32 mesh : f.made)
            EXPECT_EQ(f.log.to(mesh_instance_attach::address).at(mesh == f.made[0] ? 0 : 1).a1, view_at);

        // The burst lies at the point, turned as the wall's normal gives it.
        const auto turns = f.log.to(matrix_from_direction::address);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_EQ(turns[0].a0, charge_scratch_matrix);
        EXPECT_EQ(turns[0].a1, normal.at);
        const gte_matrix burst(f.ctx, mesh_instance(f.ctx, f.made[1]).placement());
        EXPECT_EQ(burst.t(0), 1000);
        EXPECT_EQ(burst.t(1), -50);
        EXPECT_EQ(burst.t(2), -3000);

        const auto sounds = f.log.to(sound_play::address);
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].a0, r.sound);
        // The position handed to the sound lies inside the scratch matrix, 20 bytes in, and is not
        // the address of the point passed in.
        EXPECT_EQ(sounds[0].a2, charge_scratch_matrix + 20);
        const auto shakes = f.log.to(camera_shake_start::address);
        const auto rumbles = f.log.to(rumble_start::address);
        if (r.shake == 0) {
            EXPECT_TRUE(shakes.empty());
            EXPECT_TRUE(rumbles.empty());
        } else {
            ASSERT_EQ(shakes.size(), 1u);
            EXPECT_EQ(shakes[0].a0, 1u);
            EXPECT_EQ((s32)shakes[0].a1, r.shake);
            EXPECT_EQ(shakes[0].a2, 16u);
            ASSERT_EQ(rumbles.size(), 1u);
            EXPECT_EQ(rumbles[0].a0, r.rumble);
        }
    }
}

// The translations start at -70000, which does not fit in 16 bits, so a copy that narrows them
// fails. The nine rotation terms all differ, so a swapped or skipped element shows too.
TEST(charge_burst_spawn, copies_the_whole_placement_matrix) {
    impact_fixture f;
    const gte_matrix place(f.ctx, shot_at);
    for (u32 i = 0; i < 9; ++i) place.set_m(i, (s16)(100 * i + 1));
    for (u32 i = 0; i < 3; ++i) place.set_t(i, -70000 * (s32)(i + 1));
    call<charge_burst_spawn>(f.ctx, 5, place);
    const gte_matrix w(f.ctx, mesh_instance(f.ctx, f.made.at(0)).placement());
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(w.m(i), place.m(i)) << i;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(w.t(i), place.t(i)) << i;
}

// Both sides of the range are checked over 200 spawns: no axis may pass 32, and each must come
// within 4 of a limit at least once, so a spread that is too narrow fails as well.
TEST(charge_spark_spawn, lands_within_32_of_the_point_and_steps_the_seed_per_axis) {
    impact_fixture f;
    const short_vector origin(f.ctx, shot_at);
    bool wide[3] = {};
    for (int n = 0; n < 200; ++n) {
        const u32 before = game_random_seed(f.ctx);
        call<charge_spark_spawn>(f.ctx, 2, origin);
        u32 s = before;
        // One step per axis, in u32 arithmetic that has to wrap at 32 bits to match the seed in
        // guest memory.
        for (int i = 0; i < 3; ++i) s = s * 0x41c64e6du + 12345u;
        EXPECT_EQ(game_random_seed(f.ctx), s);
        const gte_matrix local(f.ctx, mesh_instance(f.ctx, f.made.back()).local_matrix());
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_GE(local.t(i), -32);
            EXPECT_LE(local.t(i), 32);
            if (local.t(i) <= -28 || local.t(i) >= 28) wide[i] = true;
        }
    }
    for (bool w : wide) EXPECT_TRUE(w);
}

TEST(charge_spark_spawn, no_mesh_left_spawns_nothing_further) {
    impact_fixture f;
    // Creation now returns 0, and the code must stop there instead of using address 0 as a mesh.
    f.log.watch(mesh_instance_create::address, 0);
    call<charge_spark_spawn>(f.ctx, 15, short_vector(f.ctx, shot_at));
    EXPECT_TRUE(f.log.to(mesh_instance_attach::address).empty());
    EXPECT_TRUE(f.log.to(mesh_instance_use_hex_shape::address).empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/projectile.h"
#include "game/records/projectile_gun_block.h"
#include "game/records/point_light.h"
#include "game/records/weapon_inventory_record.h"
#include "game/declarations/main/characters/characters.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {

constexpr u32 records_at = 0x80160000, shooter_at = 0x80161000, target_at = 0x80161400, target_entity_at = 0x80161800,
              source_at = 0x80162000, orientation_at = 0x80162100, keys_at = 0x80162200, view_at = 0x80162300,
              instances_at = 0x80170000;
constexpr u32 instance_stride = 0x400;
constexpr s16 src_x = 100, src_y = -50, src_z = 1000;

// Two projectile records fired by current_object along +z from a source
// point, with a pool of mesh instances that mesh_instance_create and
// mesh_instance_from_asset hand out in turn (vertex and primitive buffers,
// local and world matrices of their own). The world query finds the wall
// `wall_at` units ahead (none when 0); shot tests strike the target from
// step `strike_on` (counting every shot test, 0 = never). The rotation of the
// fins is the identity so their heads are the fin table's offsets.
struct flight_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    projectile rec{ctx, records_at};
    game_object target{ctx, target_at};
    u32 next_instance = 0;
    bool fail_creation = false;
    s32 wall_at = 0;
    u32 strike_on = 0, shot_tests = 0;

    flight_fixture() {
        seed_maths_tables(ctx);
        current_object.set(ctx, shooter_at);
        main_view.set(ctx, view_at);
        game_random_seed.set(ctx, 0x1234567);
        target.set_entity(target_entity_at);
        entity_record(ctx, target_entity_at).set_type(12);
        const short_vector src(ctx, source_at);
        src.set_x(src_x);
        src.set_y(src_y);
        src.set_z(src_z);
        gte_matrix(ctx, orientation_at).set_identity();
        projectile_muzzle_offset(ctx).set_z(100);
        guest_write32(ctx, keys_at + 8, 0x80163000);
        for (u32 j = 0; j < 4; ++j) {
            const short_vector f(ctx, projectile_fin_table + 8 * j);
            f.set_x((s16)(j + 1));
            f.set_y((s16)(-(s16)j));
            f.set_z(2);
        }
        const auto hand_out = [this](guest_context& c) {
            if (fail_creation) {
                c.v0() = 0;
                return;
            }
            const u32 at = instances_at + instance_stride * next_instance++;
            const mesh_instance i(c, at);
            i.set_vertices(at + 0x100);
            i.set_primitives(at + 0x200);
            i.set_local_matrix(at + 0x80);
            i.set_placement(at + 0xc0);
            c.v0() = at;
        };
        log.watch(mesh_instance_create::address, 0, hand_out);
        log.watch(mesh_instance_from_asset::address, 0, hand_out);
        log.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address, sound_play::address,
                       object_post_hit::address, mesh_instance_use_hex_shape::address,
                       matrix_from_direction::address});
        log.watch(world_query::address, 0, [this](guest_context& c) {
            c.v0() = 0;
            if (wall_at == 0) return;
            const collision_result r = common_collision_result(c);
            r.set_point(0, src_x);
            r.set_point(1, src_y);
            r.set_point(2, (s16)(src_z + wall_at));
            r.set_normal(2, -4096);
            c.v0() = 1;
        });
        const auto strike = [this](guest_context& c) {
            ++shot_tests;
            if (strike_on != 0 && shot_tests >= strike_on) {
                const shot_record s(c, c.a1());
                s.set_struck(target_at);
                for (u32 i = 0; i < 3; ++i) s.hit().set_v(i, s.end().v(i));
            }
        };
        log.watch(shot_trace::address, 0, strike);
        log.watch(shot_ray_cast::address, 0, strike);
        log.watch(rotation_from_angles::address, 0, [](guest_context& c) { gte_matrix(c, c.a1()).set_identity(); });
    }
    void create() { call<projectiles_create>(ctx, records_at, (s16)2, keys_at); }
    void fire(u32 mode = 0) { call<projectile_fire>(ctx, rec, source_at, orientation_at, mode); }
    void update(u32 mode = 0) { call<projectiles_update>(ctx, records_at, (s16)1, mode); }
    size_t calls(u32 address) const { return log.to(address).size(); }
    mesh_vertex vertex(u32 i) const { return table_entry<mesh_vertex>(m.ctx, mesh_instance(m.ctx, rec.body()).vertices(), i); }
};

}  // namespace

// A wall 500 units ahead: the countdown is 2; the first update only shows the
// projectile, the next two move it, the second of them (reading 1) spawns
// the ring, and the fourth moves and tests once more and ends the flight.
TEST(projectiles, flight_to_a_wall) {
    flight_fixture f;
    f.wall_at = 500;
    f.create();
    f.fire();
    EXPECT_EQ(f.rec.frames_left(), 2);
    EXPECT_EQ(f.rec.flags(), projectile_bits::pending | projectile_bits::wall);
    EXPECT_EQ(f.rec.impact().z(), src_z + 500);
    EXPECT_EQ(f.rec.previous().z(), src_z - 100);  // the muzzle offset turned by the orientation
    EXPECT_EQ(f.rec.velocity(2), 266);
    f.update();
    EXPECT_EQ(f.rec.position().z(), src_z);
    EXPECT_EQ(f.rec.flags(), projectile_bits::active | projectile_bits::wall);
    const s32 expected_z[] = {src_z + 266, src_z + 532, src_z + 798};
    const size_t rings_after[] = {0, 1, 1};
    for (u32 step = 0; step < 3; ++step) {
        f.update();
        EXPECT_EQ(f.rec.position().z(), expected_z[step]) << step;
        EXPECT_EQ(f.calls(matrix_from_direction::address), rings_after[step]) << step;
    }
    EXPECT_EQ(f.rec.flags() & projectile_bits::active, 0u);
    EXPECT_EQ(f.shot_tests, 4u);  // the launch and the three steps
    EXPECT_TRUE(mesh_instance(f.ctx, f.rec.body()).flags() & mesh_instance_bits::hidden);
    EXPECT_TRUE(mesh_instance(f.ctx, f.rec.glow()).flags() & mesh_instance_bits::hidden);
    EXPECT_EQ(f.calls(sound_play::address), 0u);
}

// An orientation turned about three axes: the flight runs along its third
// column (not its third row), 266 units a frame for a unit column, to a far
// point 7000 along it, and the launch test starts the muzzle offset turned by
// it behind the source.
TEST(projectiles, a_turned_orientation_fires_along_its_third_column) {
    flight_fixture f;
    const general_turn turn = turned(0x155, 0xe3, 0x80);
    turn.store(gte_matrix(f.ctx, orientation_at), &gte_matrix::set_m);
    f.create();
    f.fire();
    const s32 src[3] = {src_x, src_y, src_z};
    const double offset[3] = {0, 0, 100};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const s32 axis = turn.rc(i, 2);
        EXPECT_EQ(f.rec.velocity(i), (axis * 133) >> 11);
        EXPECT_EQ(f.rec.impact().v(i), src[i] + ((axis * 875) >> 9));
        EXPECT_NEAR(f.rec.previous().v(i), src[i] - turn.row_times(i, offset), 1);
    }
}

// No wall within 7000 units: 26 steps and a 27th that ends the flight, 7182
// units in all, with no impact and no damage.
TEST(projectiles, flight_without_a_wall) {
    flight_fixture f;
    f.create();
    f.fire();
    EXPECT_EQ(f.rec.frames_left(), 26);
    EXPECT_EQ(f.rec.impact().z(), src_z + 7000);
    f.update();
    u32 steps = 0;
    while (f.rec.flags() & projectile_bits::active) {
        f.update();
        ++steps;
        ASSERT_LE(steps, 40u);
    }
    EXPECT_EQ(steps, 27u);
    EXPECT_EQ(f.rec.position().z(), src_z + 7182);
    EXPECT_EQ(f.calls(matrix_from_direction::address), 0u);
    EXPECT_EQ(f.calls(mesh_instance_use_hex_shape::address), 0u);
    EXPECT_EQ(f.calls(sound_play::address), 0u);
    EXPECT_EQ(f.calls(object_post_hit::address), 0u);
}

// An object in the muzzle segment: flag 2 and countdown 1; the flight ends
// on the third update with the impact sound at the glow (mode 0), or with
// the damage message (other modes) unless the target is of type 70.
TEST(projectiles, struck_at_the_muzzle) {
    struct end_case {
        u32 mode;
        u16 target_type;
        size_t sounds, hits;
    };
    for (const end_case c : {end_case{0, 12, 1, 0}, end_case{1, 12, 0, 1}, end_case{2, 70, 0, 0}}) {
        flight_fixture f;
        entity_record(f.ctx, target_entity_at).set_type(c.target_type);
        f.strike_on = 1;
        f.create();
        f.fire(c.mode);
        EXPECT_EQ(f.rec.frames_left(), 1) << c.mode;
        EXPECT_TRUE(f.rec.flags() & projectile_bits::struck) << c.mode;
        for (int i = 0; i < 3; ++i) f.update(c.mode);
        EXPECT_EQ(f.shot_tests, 1u) << "no test after the strike";
        EXPECT_EQ(f.rec.position().z(), src_z + 532) << c.mode;
        EXPECT_EQ(f.rec.flags() & projectile_bits::active, 0u) << c.mode;
        const auto sounds = f.log.to(sound_play::address);
        ASSERT_EQ(sounds.size(), c.sounds) << c.mode;
        if (!sounds.empty()) {
            EXPECT_EQ(sounds[0].a0, projectile_end_sound);
            EXPECT_EQ(sounds[0].a2, mesh_instance(f.ctx, f.rec.glow()).placement() + 20);
        }
        const auto hits = f.log.to(object_post_hit::address);
        ASSERT_EQ(hits.size(), c.hits) << c.mode;
        if (!hits.empty()) {
            EXPECT_EQ(hits[0].a0, shooter_at);
            EXPECT_EQ(hits[0].a1, target_at);
            const damage_message d(f.ctx, hits[0].a2);
            EXPECT_EQ(d.damage(), 0x6037);
            EXPECT_EQ(d.info(), 1);
            EXPECT_EQ((s16)d.impact_z(), f.rec.impact().z());
        }
    }
}

// An object struck in flight after a wall was found: the flash, but no ring.
// Mode 3 skips the launch test and still tests each step.
TEST(projectiles, strike_in_flight_and_mode_3) {
    {
        flight_fixture f;
        f.wall_at = 500;
        f.strike_on = 2;  // the first flight step
        f.create();
        f.fire();
        for (int i = 0; i < 4; ++i) f.update();
        EXPECT_EQ(f.rec.flags() & (projectile_bits::struck | projectile_bits::wall),
                  projectile_bits::struck | projectile_bits::wall);
        EXPECT_EQ(f.calls(matrix_from_direction::address), 0u);           // no ring
        EXPECT_EQ(f.calls(mesh_instance_use_hex_shape::address), 1u);     // the flash
    }
    {
        flight_fixture f;
        f.create();
        f.fire(3);
        EXPECT_EQ(f.shot_tests, 0u);
        f.update(3);
        f.update(3);
        EXPECT_EQ(f.calls(shot_ray_cast::address), 1u);
        EXPECT_EQ(f.calls(shot_trace::address), 0u);
    }
}

// The body fades in by 512 a frame from 4096 and reaches 0 on the eighth
// active frame.
TEST(projectiles, body_fade) {
    flight_fixture f;
    f.create();
    f.fire();
    EXPECT_EQ(mesh_instance(f.ctx, f.rec.body()).fade(), 4096);
    EXPECT_EQ(mesh_instance(f.ctx, f.rec.glow()).fade(), 2048);
    f.update();
    for (int frame = 1; frame <= 8; ++frame) {
        f.update();
        EXPECT_EQ(mesh_instance(f.ctx, f.rec.body()).fade(), 4096 - 512 * frame) << frame;
    }
    f.update();  // at 0 it stays 0
    EXPECT_EQ(mesh_instance(f.ctx, f.rec.body()).fade(), 0);
}

// After a launch the ribbon lies on the source point with the fin heads half
// length; once active the fins are full length and the trail samples age.
TEST(projectiles, trail_after_launch) {
    flight_fixture f;
    f.create();
    f.fire();
    for (u32 v = 0; v < 15; ++v) {
        const bool fin_head = v >= 3 && v % 3 == 0;
        const s32 j = (s32)v / 3 - 1;
        EXPECT_EQ(f.vertex(v).v(0), src_x + (fin_head ? (j + 1) << 4 : 0)) << v;
        EXPECT_EQ(f.vertex(v).v(1), src_y + (fin_head ? (-j) * 16 : 0)) << v;
        EXPECT_EQ(f.vertex(v).v(2), src_z + (fin_head ? 2 << 4 : 0)) << v;
    }
    f.update();  // still pending: half length
    EXPECT_EQ(f.vertex(3).v(2), src_z + 32);
    f.update();  // active, moved: full length; the previous head moved back one sample
    EXPECT_EQ(f.vertex(0).v(2), src_z + 266);
    EXPECT_EQ(f.vertex(1).v(2), src_z);
    EXPECT_EQ(f.vertex(3).v(2), src_z + 266 + 64);
    EXPECT_EQ(f.vertex(4).v(2), src_z + 32);
    EXPECT_EQ(f.vertex(5).v(2), src_z + 32);
    // Colour indices from the set-up: 0 on the centre, 3, 2, 0 along each fin.
    const u16 colours[15] = {0, 0, 0, 3, 2, 0, 3, 2, 0, 3, 2, 0, 3, 2, 0};
    for (u32 v = 0; v < 15; ++v) EXPECT_EQ(f.vertex(v).colour_index(), colours[v]) << v;
}

// Each trail step moves a tumble rate by at most 45 and keeps it in +-455.
TEST(projectiles, tumble_rates_stay_bounded) {
    flight_fixture f;
    f.create();
    f.fire();
    for (u32 i = 0; i < 3; ++i) f.rec.set_tumble_rate(i, (s16)(i == 0 ? 455 : (i == 1 ? -455 : 0)));
    for (int step = 0; step < 200; ++step) {
        s16 before[3];
        for (u32 i = 0; i < 3; ++i) before[i] = f.rec.tumble_rate(i);
        call<projectile_trail_step>(f.ctx, f.rec, source_at);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_LE(std::abs(f.rec.tumble_rate(i) - before[i]), 45);
            EXPECT_LE(std::abs((s32)f.rec.tumble_rate(i)), 455);
        }
    }
}

// The body's set-up: two quads per fin between the centre trail and the fin
// trail; the descriptors carry the colour keys.
TEST(projectiles, body_mesh_layout) {
    flight_fixture f;
    default_texture_word_a.set(f.ctx, 0x11112222);
    default_texture_word_b.set(f.ctx, 0x33334444);
    f.create();
    EXPECT_EQ(mesh_descriptor(f.ctx, projectile_body_descriptor).colour_keys(), keys_at);
    EXPECT_EQ(mesh_asset(f.ctx, projectile_glow_asset).colour_keys(), keys_at);
    const mesh_instance body(f.ctx, f.rec.body());
    EXPECT_EQ(body.vertex_count(), 15);
    EXPECT_EQ(body.primitive_count(), 8);
    EXPECT_EQ(body.depth_bias(), -5);
    EXPECT_TRUE(body.flags() & mesh_instance_bits::hidden);
    for (u32 q = 0; q < 8; ++q) {
        const mesh_primitive p = table_entry<mesh_primitive>(f.ctx, body.primitives(), q);
        const u16 k = (u16)(3 * (q / 2 + 1)), h = (u16)(q % 2);
        EXPECT_EQ(p.kind(), 12);
        EXPECT_EQ(p.page_byte(), 32);
        EXPECT_EQ(p.vertex_index(0), h);
        EXPECT_EQ(p.vertex_index(1), h + 1);
        EXPECT_EQ(p.vertex_index(2), k + h);
        EXPECT_EQ(p.vertex_index(3), k + h + 1);
        EXPECT_EQ(p.texture_word_a(), 0x11112222u);
        EXPECT_EQ(p.texture_word_b(), 0x33334444u);
    }
    EXPECT_TRUE(mesh_instance(f.ctx, f.rec.glow()).flags() & mesh_instance_bits::hidden);
    call<projectiles_release>(f.ctx, records_at, (s16)2);
    EXPECT_EQ(f.calls(mesh_instance_release_chain::address), 4u);
    EXPECT_EQ(f.rec.body(), 0u);
    EXPECT_EQ(f.rec.glow(), 0u);
}

// Meshes that could not be made stay 0: logged, and the flight runs on
// without touching them; release passes them by.
TEST(projectiles, missing_meshes_are_passed_by) {
    flight_fixture f;
    f.fail_creation = true;
    f.wall_at = 500;
    f.create();
    EXPECT_EQ(f.rec.body(), 0u);
    EXPECT_EQ(f.rec.glow(), 0u);
    EXPECT_NE(f.m.read_file("qel.log").find("no body mesh"), std::string::npos);
    f.fire();
    for (int i = 0; i < 4; ++i) f.update();
    EXPECT_EQ(f.rec.flags() & projectile_bits::active, 0u);
    call<projectiles_release>(f.ctx, records_at, (s16)2);
    EXPECT_EQ(f.calls(mesh_instance_release_chain::address), 0u);
}

// The impact discs: life, animation values, depth bias and placement.
TEST(projectiles, impact_meshes) {
    flight_fixture f;
    for (u32 i = 0; i < 3; ++i) f.rec.impact().set_v(i, (s16)(1000 * (i + 1)));
    f.rec.set_colour_keys(keys_at);
    call<projectile_hit_flash>(f.ctx, f.rec);
    const mesh_instance flash(f.ctx, instances_at);
    EXPECT_EQ(mesh_descriptor(f.ctx, hit_flash_descriptor).duration(), 10);
    EXPECT_EQ(mesh_anim_descriptor(f.ctx, hit_flash_animation).scale_second(), 96);
    EXPECT_EQ(flash.depth_bias(), -48);
    EXPECT_EQ(flash.colour_table(), 0x80163000u);
    EXPECT_TRUE(flash.flags() & mesh_instance_bits::vertex_colours);
    for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(gte_matrix(f.ctx, flash.local_matrix()).t(i), 1000 * (s32)(i + 1), 32);
    call<projectile_wall_ring>(f.ctx, f.rec);
    const mesh_instance ring(f.ctx, instances_at + instance_stride);
    EXPECT_EQ(mesh_descriptor(f.ctx, wall_ring_descriptor).duration(), 7);
    EXPECT_EQ(mesh_anim_descriptor(f.ctx, wall_ring_animation).scale_second(), 512);
    EXPECT_EQ(ring.depth_bias(), -256);
    EXPECT_EQ(f.log.to(matrix_from_direction::address)[0].a0, ring.placement());
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(gte_matrix(f.ctx, ring.placement()).t(i), 1000 * (s32)(i + 1));
    const auto attach = f.log.to(mesh_instance_attach::address);
    EXPECT_EQ(attach.back().a1, view_at);
    EXPECT_EQ(attach.back().a2, 1u);
}

namespace {

constexpr u32 block_at = 0x80164000, light_at = 0x80165000;

// The projectile gun's block with its seven projectiles made, its light, the
// current object (the gun) at the origin facing +z, and ammunition 5.
struct launcher_fixture : flight_fixture {
    projectile_gun_block b{ctx, block_at};
    launcher_fixture() {
        game_object(ctx, shooter_at).placement().set_identity();
        b.muzzle().set_z(50);
        b.set_light(light_at);
        point_light(ctx, light_at).node().set_flags(0x2);
        projectile_gun_light_colour(ctx).set_red_green(70u << 16);
        weapon_inventory(ctx).set_ammo_34(5);
        call<projectiles_create>(ctx, block_at + 8, (s16)7, keys_at);
    }
    void load() { call<projectile_load_held>(ctx, block_at); }
    void hold() { call<projectiles_hold_and_release>(ctx, block_at); }
    void fly() { call<projectiles_update>(ctx, block_at + 8, (s16)7, 0u); }
};

}  // namespace

// n loaded projectiles leave in one frame at -11n, -11n + 22, ... in record
// order; while charging they stay at the muzzle and light it green.
TEST(projectile_launcher, fan_on_release) {
    launcher_fixture f;
    f.b.set_burst_flags(projectile_gun_bits::charging);
    // Records that have flown before: their countdown ran past 0 to -1.
    for (u32 i = 0; i < 7; ++i) f.b.shot(i).set_frames_left(-1);
    for (int i = 0; i < 3; ++i) {
        f.load();
        if (i < 2) f.fly();  // the next load takes the next record once this one is active
    }
    EXPECT_EQ(f.b.burst_count(), 3);
    EXPECT_EQ(f.b.shot(0).flags(), projectile_bits::active | projectile_bits::held);
    EXPECT_EQ(f.b.shot(2).flags(), projectile_bits::pending | projectile_bits::held);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_34(), 2);
    f.log.watch_all({rotation_about_y::address, projectile_fire::address});
    f.hold();
    EXPECT_EQ(f.calls(projectile_fire::address), 0u);
    EXPECT_EQ(f.b.shot(2).position().z(), 50);
    const point_light l(f.ctx, light_at);
    EXPECT_EQ(l.node().flags() & 0x2, 0u);
    EXPECT_GE(l.colour(1), 20);  // r mod 11 + 10 x (3 - 1)
    EXPECT_LE(l.colour(1), 30);
    EXPECT_EQ(f.b.light_matrix().t(2), 50);
    f.b.set_burst_flags(0);
    f.hold();
    const auto turns = f.log.to(rotation_about_y::address);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ((s32)turns[0].a0, -33);
    EXPECT_EQ((s32)turns[1].a0, -11);
    EXPECT_EQ((s32)turns[2].a0, 11);
    const auto fired = f.log.to(projectile_fire::address);
    ASSERT_EQ(fired.size(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(fired[i].a0, f.b.shot(i).at);
    EXPECT_EQ(fired[0].a3, 0u);
    EXPECT_EQ(f.b.shot(0).flags() & projectile_bits::held, 0u);
}

// The gun turned about three axes and placed away from the origin: the muzzle
// is its translation plus its rotation times the muzzle offset, and the
// release fires along the fan turn times the gun's rotation. The fan turn is a
// stand-in turned about two axes, so that a product taken by rows instead of
// columns, on either side, shows.
TEST(projectile_launcher, a_turned_gun_places_the_muzzle_and_turns_the_fan_by_its_rotation) {
    launcher_fixture f;
    const general_turn gun = turned(0x155, 0xe3, 0x80), fan = turned(-0x2aa, 0x100);
    const gte_matrix place = game_object(f.ctx, shooter_at).placement();
    gun.store(place, &gte_matrix::set_m);
    const s32 at[3] = {300, -200, 1000};
    for (u32 i = 0; i < 3; ++i) place.set_t(i, at[i]);
    f.b.muzzle().set_x(10), f.b.muzzle().set_y(-20), f.b.muzzle().set_z(50);
    const double offset[3] = {10, -20, 50};
    f.b.set_burst_flags(projectile_gun_bits::charging);
    f.load();
    f.hold();
    for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(f.b.shot(0).position().v(i), at[i] + gun.row_times(i, offset), 1) << i;

    stub_at<rotation_about_y>([&](guest_context& c) { fan.store(gte_matrix(c, c.a1()), &gte_matrix::set_m); });
    std::vector<std::array<s16, 9>> fired;
    f.log.watch(projectile_fire::address, 0, [&](guest_context& c) {
        std::array<s16, 9> e{};
        for (u32 i = 0; i < 9; ++i) e[i] = gte_matrix(c, c.a2()).m(i);
        fired.push_back(e);
    });
    f.b.set_burst_flags(0);
    f.hold();
    ASSERT_EQ(fired.size(), 1u);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            double want = 0;
            for (u32 k = 0; k < 3; ++k) want += fan.d(r, k) * gun.rc(k, c);
            EXPECT_NEAR(fired[0][3 * r + c], want, 1) << r << c;
        }
}

// Loads: none at all with seven active; free with the no-ammunition option.
TEST(projectile_launcher, load_conditions) {
    {
        launcher_fixture f;
        for (u32 i = 0; i < 7; ++i) f.b.shot(i).set_flags(projectile_bits::active);
        f.load();
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_34(), 5);
        EXPECT_EQ(f.b.burst_count(), 0);
    }
    {
        launcher_fixture f;
        play_modifier_flags.set(f.ctx, 0x2);
        f.load();
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_34(), 5);
        EXPECT_EQ(f.b.burst_count(), 1);
        EXPECT_EQ(f.b.shot(0).flags(), projectile_bits::pending | projectile_bits::held);
    }
}

// A held projectile keeps the countdown of its last flight and hovers at the
// muzzle with a fade that settles between 2560 and 3072.
TEST(projectile_launcher, held_fade_settles) {
    launcher_fixture f;
    f.b.set_burst_flags(projectile_gun_bits::charging);
    f.b.shot(0).set_frames_left(20);
    f.load();
    EXPECT_EQ(f.b.shot(0).frames_left(), 20);
    for (int frame = 0; frame < 12; ++frame) {
        f.hold();
        if (frame >= 4) {
            EXPECT_GE(f.b.shot(0).fade(), 2560) << frame;
            EXPECT_LE(f.b.shot(0).fade(), 3072) << frame;
        }
        f.fly();
        if (frame >= 4) {
            EXPECT_EQ(f.b.shot(0).fade(), 2560) << frame;
        }
        EXPECT_EQ(f.b.shot(0).position().z(), 50) << frame;
    }
    EXPECT_EQ(f.shot_tests, 0u);  // held: no shot tests
}

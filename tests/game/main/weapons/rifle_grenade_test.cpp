/*
 * Runs the rifle grenade's init, update and impact routines one call at a time and checks what
 * they leave in guest memory. Every case starts from a fresh grenade_fixture, which places the
 * object, its private block, motion record, skeleton and trail groups at fixed guest addresses and
 * links them. Routines called from there, such as spawning, sound and ray casts, are watched by a
 * call_recorder, which supplies their answers and keeps their arguments and order. A test
 * therefore sets fuse, flight state or answers first, makes the call, then reads the records and
 * the log.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/rifle_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 grenade_at = 0x80150000, block_at = 0x80150400, motion_at = 0x80150600, spin_at = 0x80150800,
              angles_at = 0x80150810, instance_at = 0x80150900, skeleton_at = 0x80150a00, bones_at = 0x80150b00,
              near_at = 0x80152000, mid_at = 0x80152200, near_matrix_at = 0x80152400, mid_matrix_at = 0x80152500;

// The grenade as the current object at (1000, -2000, 3000), last frame at
// (990, -1990, 2990), with its two trail groups.
struct grenade_fixture {
    // Declaration order matters: ctx binds to the machine above it, and the record views below
    // take ctx in their own initialisers.
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object o{ctx, grenade_at};
    rifle_grenade_block b{ctx, block_at};
    motion_record mo{ctx, motion_at};
    call_recorder log;

    grenade_fixture() {
        // The routines under test are called without an object argument, so they find the grenade
        // through this global.
        current_object.set(ctx, grenade_at);
        o.set_private_block(block_at);
        o.set_motion(motion_at);
        o.set_model_instance(instance_at);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        o.set_position(0, 1000), o.set_position(1, -2000), o.set_position(2, 3000);
        // The step since the last frame is (10, -10, 10), which puts its midpoint at (995, -1995,
        // 2995), where the mid trail is expected.
        mo.set_whole_position(0, 990), mo.set_whole_position(1, -1990), mo.set_whole_position(2, 2990);
        mo.set_spin_rates(spin_at);
        mo.set_spin_angles(angles_at);
        b.set_trail_near(near_at);
        b.set_trail_mid(mid_at);
        // A trail is moved by writing the translation of the matrix its group points to, so the
        // tests read these two matrices and not the groups.
        particle_group(ctx, near_at).set_placement(near_matrix_at);
        particle_group(ctx, mid_at).set_placement(mid_matrix_at);
        log.watch_all({explosion_spawn::address, sound_play::address, particle_group_stop::address,
                       object_delete::address, object_set_position::address});
    }
};

TEST(rifle_grenade_init, fuse_trails_at_the_grenade_and_a_random_spin) {
    for (bool groups_made : {true, false}) {
        grenade_fixture f;
        // The call is already in the log when this runs, so the count is 1 for the first group and
        // 2 for the second. With groups_made false both answers are 0, which must replace the
        // addresses the fixture put in the block.
        f.log.watch(particle_group_create::address, 0, [&](guest_context& c) {
            const u32 n = (u32)f.log.to(particle_group_create::address).size();
            c.v0() = groups_made ? (n == 1 ? near_at : mid_at) : 0;
        });
        // Values other than 0, so that the clearing of x and z by init can be seen.
        short_vector(f.ctx, angles_at).set_x(9), short_vector(f.ctx, angles_at).set_z(9);
        game_random_seed.set(f.ctx, 12345);
        call<rifle_grenade_init>(f.ctx);
        EXPECT_EQ(f.b.fuse(), 15u);
        EXPECT_EQ(f.b.trail_near(), groups_made ? near_at : 0u);
        EXPECT_EQ(f.b.trail_mid(), groups_made ? mid_at : 0u);
        for (const recorded_call& c : f.log.to(particle_group_create::address)) {
            EXPECT_EQ(c.a0, grenade_trail_template);
            EXPECT_EQ(c.a1, 0u);
        }
        if (groups_made) {
            for (u32 at : {near_matrix_at, mid_matrix_at}) EXPECT_EQ(gte_matrix(f.ctx, at).t(1), -2000);
        }
        u32 seed = 12345;
        for (u32 i = 0; i < 3; ++i) {
            // One step of the generator per component; bits 16 to 30 of the new seed give v. From
            // 12345 the first v is 21468, 21468 % 7 is 6, and x spins at (6 - 3) * 64 = 192. Rates
            // lie between -192 and 192.
            seed = seed * 0x41c64e6du + 12345u;
            const s32 v = (s32)((seed >> 16) & 0x7fff);
            EXPECT_EQ(short_vector(f.ctx, spin_at).v(i), (v % 7 - 3) * 64) << i;
        }
        EXPECT_EQ(short_vector(f.ctx, angles_at).x(), 0);
        EXPECT_EQ(short_vector(f.ctx, angles_at).z(), 0);
    }
}

TEST(rifle_grenade_update, trails_follow_and_the_fuse_or_an_impact_sets_it_off) {
    struct row {
        u16 fuse;
        bool impact, explodes;
        u16 fuse_after;
    };
    // The fuse counts down first and sets the grenade off on reaching 0; a fuse already 0 stays 0
    // and does not wrap to 65535. An impact sets it off with time left, yet the countdown still
    // happens: 2 becomes 1.
    for (const row& r : {row{0, false, true, 0}, row{1, false, true, 0}, row{1, true, true, 0},
                         row{2, false, false, 1}, row{2, true, true, 1}}) {
        grenade_fixture f;
        f.b.set_fuse(r.fuse);
        if (r.impact) f.mo.set_flight_state(flight_bits::landing);
        call<rifle_grenade_update>(f.ctx);
        EXPECT_EQ(f.b.fuse(), r.fuse_after) << r.fuse << r.impact;
        EXPECT_EQ(gte_matrix(f.ctx, near_matrix_at).t(0), 1000);
        // Halfway between the frames: (1000 + 990) / 2 = 995, and (-2000 - 1990) / 2 = -1995 for
        // y.
        EXPECT_EQ(gte_matrix(f.ctx, mid_matrix_at).t(0), 995);
        EXPECT_EQ(gte_matrix(f.ctx, mid_matrix_at).t(1), -1995);
        EXPECT_TRUE(f.mo.commands() & projectile_cmd::in_flight);
        const auto blast = f.log.to(explosion_spawn::address);
        if (!r.explodes) {
            // The log covers the blast, sound, trail stops and deletion, so an empty one means
            // that none of them happened early.
            EXPECT_TRUE(f.log.calls.empty()) << r.fuse << r.impact;
            continue;
        }
        ASSERT_EQ(blast.size(), 1u) << r.fuse << r.impact;
        EXPECT_EQ(blast[0].a0, grenade_explosion);
        EXPECT_EQ(blast[0].a1, grenade_at + 40);
        const auto sound = f.log.to(sound_play::address);
        ASSERT_EQ(sound.size(), 1u);
        EXPECT_EQ(sound[0].a0, grenade_blast_sound);
        EXPECT_EQ(sound[0].a2, grenade_at + 40);
        EXPECT_EQ(sound[0].a3, 0u);
        EXPECT_EQ(f.log.to(particle_group_stop::address).size(), 2u);
        // Deletion comes last because the blast and the sound are both given an address inside the
        // grenade's own record.
        EXPECT_EQ(f.log.order().back(), object_delete::address);
        EXPECT_EQ(f.log.calls.back().a0, grenade_at);
    }
}

TEST(rifle_grenade_update, a_stopped_grenade_keeps_its_command_and_missing_trails_are_passed_by) {
    grenade_fixture f;
    f.b.set_trail_near(0), f.b.set_trail_mid(0);
    f.mo.set_flight_state(flight_bits::stopped);
    // A marker 0x14 bytes above guest address 0, the offset of a matrix's first translation word;
    // a trail position written through an empty slot would overwrite it.
    guest_write32(f.ctx, 0x80000014, 0x5a5a5a5a);
    call<rifle_grenade_update>(f.ctx);
    // With the stopped bit set, update must not give the in_flight command, though the grenade
    // still explodes in this call.
    EXPECT_EQ(f.mo.commands(), 0u);
    EXPECT_TRUE(f.log.to(particle_group_stop::address).empty());
    EXPECT_EQ(f.log.to(explosion_spawn::address).size(), 1u);
    EXPECT_EQ(guest_read32(f.ctx, 0x80000014), 0x5a5a5a5au);
}

TEST(rifle_grenade_impact_test, a_hit_on_the_step_stops_the_grenade_there) {
    struct row {
        u32 object_hit, wall_answer;
        bool hit;
        size_t wall_tests;
    };
    // Only an answer of exactly 1 from the world query counts.
    for (const row& r : {row{0, 0, false, 1}, row{0, 1, true, 1}, row{0, 2, false, 1}, row{1, 0, true, 0}}) {
        grenade_fixture f;
        const auto write_hit = [&](guest_context& c) {
            // The calling convention puts the first four arguments in registers and the fifth at
            // sp + 16, so sp + 24 holds the seventh, the address of the result record.
            const collision_result res(c, guest_read32(c, c.sp() + 24));
            res.set_point(0, 995), res.set_point(1, -1996), res.set_point(2, -7);
        };
        f.log.watch(ray_cast_objects::address, r.object_hit, r.object_hit ? write_hit : std::function<void(guest_context&)>{});
        // The point is written whatever the answer, so the rows with 0 and 2 show that a filled
        // result alone does not count as a hit.
        f.log.watch(world_query::address, r.wall_answer, write_hit);
        call<rifle_grenade_impact_test>(f.ctx);
        const auto ray = f.log.to(ray_cast_objects::address);
        ASSERT_EQ(ray.size(), 1u);
        EXPECT_EQ(ray[0].a0, f.mo.whole_position_address(0));
        EXPECT_EQ(short_vector(f.ctx, ray[0].a1).x(), 1000);
        EXPECT_EQ(ray[0].a2, 0x148u);
        const auto wall = f.log.to(world_query::address);
        // An object hit settles the matter, so the world is not asked in that row.
        ASSERT_EQ(wall.size(), r.wall_tests);
        if (!wall.empty()) { EXPECT_EQ(wall[0].a3, shot_world_exclude); }
        EXPECT_EQ((f.mo.flight_state() & flight_bits::landing) != 0, r.hit) << r.object_hit << r.wall_answer;
        const auto set = f.log.to(object_set_position::address);
        if (!r.hit) {
            EXPECT_TRUE(set.empty());
            continue;
        }
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].a0, grenade_at);
        EXPECT_EQ(long_vector(f.ctx, set[0].a1).z(), -7);
        EXPECT_EQ(set[0].a2, 0u);
        // The hit point goes into the first bone as well as to object_set_position, so model and
        // object agree on where the grenade stopped.
        const gte_matrix bone = bone_record(f.ctx, bones_at).world();
        EXPECT_EQ(bone.t(0), 995);
        EXPECT_EQ(bone.t(1), -1996);
        EXPECT_EQ(bone.t(2), -7);
    }
}

}  // namespace

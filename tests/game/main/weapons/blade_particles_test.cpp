/*
 * Runs the blade's particle routines one call at a time in guest memory and checks the records
 * they leave behind. The fixture lays out one particle group at fixed addresses and links it to a
 * blade block, a trail mesh and a player who holds the blade. A test sets the counters a routine
 * reads, such as the frames in the mode or the charge count, makes the call, then reads particles
 * and live count back. Positions are in sixteenths of a unit, and sparks and glow die when their
 * age reaches 4096.
 */
#include <gtest/gtest.h>

#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/records/blade_block.h"
#include "game/records/blade_model_data.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "game/records/spin_particle.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/library/maths_test_util.h"

namespace {

// The gap from elements_at to state_at is 0x700 bytes and has to hold the largest group, 40
// particles, so a particle record may take at most 44 bytes before the elements run into the
// state.
constexpr u32 group_at = 0x80150000, elements_at = 0x80150100, state_at = 0x80150800, params_at = 0x80150900,
              block_at = 0x80151000, trail_at = 0x80151200, vertices_at = 0x80151300, player_at = 0x80152000,
              blade_at = 0x80152200, entity_at = 0x80152400, instance_at = 0x80152500, skeleton_at = 0x80152600,
              model_at = 0x80153000, points_at = 0x80154000;

// One emitter group of the blade (spin particles, room for `capacity`) owned
// by the blade_block, the blade held as the player's first child, and its
// trail ribbon with every vertex at `trail_point`.
struct emitter_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    particle_group g{ctx, group_at};
    spin_state data{ctx, state_at};
    blade_emitter_params q{ctx, params_at};
    blade_block b{ctx, block_at};
    call_recorder log;

    explicit emitter_fixture(u8 capacity = 40) {
        seed_maths_tables(ctx);  // the native normalising reads them
        g.set_elements(elements_at);
        g.set_state(state_at);
        g.set_params(params_at);
        g.set_owner(block_at);
        g.set_capacity(capacity);
        q.set_burst(10);
        q.set_life(16);
        q.set_speed(64);
        b.set_trail_mesh(trail_at);
        // The same group also serves as the block's glow, because blade_glow_stop takes no group
        // argument and has to reach it from the player through the child link and the blade's
        // block.
        b.set_glow(group_at);
        mesh_instance(ctx, trail_at).set_vertices(vertices_at);
        player_object.set(ctx, player_at);
        game_object(ctx, player_at).set_child_link(blade_at);
        const game_object blade(ctx, blade_at);
        blade.set_entity(entity_at);
        entity_record(ctx, entity_at).set_type(blade_entity_type);
        blade.set_private_block(block_at);
        blade.set_model_instance(instance_at);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(model_at);
        const blade_model_data d(ctx, model_at);
        d.set_middle(0, 10), d.set_middle(1, -20), d.set_middle(2, 30);
    }
    spin_particle p(u32 i) const { return table_entry<spin_particle>(ctx, elements_at, i); }
    void trail_point(s16 x, s16 y, s16 z) const {
        for (u32 v = 0; v < 27; ++v) {
            const mesh_vertex w = table_entry<mesh_vertex>(ctx, vertices_at, v);
            w.set_v(0, x), w.set_v(1, y), w.set_v(2, z);
        }
    }
    // `n` live particles of age 100, step 10, at rest.
    void live(u32 n) const {
        data.set_live((u16)n);
        // Position, velocity and colour are not set here, so tests that expect 16 or 3 after one
        // step count on guest memory starting at zero.
        for (u32 i = 0; i < n; ++i) p(i).set_age(100), p(i).set_age_step(10);
    }
};

// A batch is added whole or not at all: with 2 live particles, a capacity of 7 takes one batch of
// five and refuses the second, while a capacity of 6 takes none. Mode frames count from 0, so the
// value 2 is the third frame.
TEST(blade_sparks_update, whole_batches_of_five_from_the_third_frame) {
    struct row {
        u8 capacity;
        u16 frames;
        u32 flags;
        u16 added;
    };
    for (row r : {row{7, 2, 0, 5}, row{6, 2, 0, 0}, row{40, 2, 0, 10}, row{40, 1, 0, 0},
                  row{40, 5, blade_no_spawn, 0}}) {
        emitter_fixture f(r.capacity);
        f.live(2);
        f.g.set_flags(r.flags);
        f.b.set_mode_frames(r.frames);
        f.trail_point(100, 200, 300);
        call<blade_sparks_update>(f.ctx, f.g);
        EXPECT_EQ(f.data.live(), 2u + r.added) << (int)r.capacity << " " << r.frames;
        EXPECT_EQ(f.p(0).age(), 110u);
    }
}

TEST(blade_sparks_update, a_batch_lies_on_the_ribbon_with_staggered_ages) {
    emitter_fixture f(7);
    f.b.set_mode_frames(3);
    f.data.set_first_colour(0);
    f.data.set_last_colour(-160);
    f.trail_point(100, 200, 300);  // a collapsed ribbon: no direction, no step
    call<blade_sparks_update>(f.ctx, f.g);
    ASSERT_EQ(f.data.live(), 5u);
    for (u32 k = 0; k < 5; ++k) {
        const spin_particle s = f.p(k);
        // The first slot holds the youngest particle: k = 0 gives i = 4, age 0, step 4096 / 16 =
        // 256 and colour 512, while k = 4 gives age 1024, step 3072 / 16 = 192 and colour 0. The
        // differing steps make the whole batch expire together, after 16 frames.
        const u32 i = 4 - k;
        EXPECT_EQ(s.position(0), 1600);
        EXPECT_EQ(s.position(1), 3200);
        EXPECT_EQ(s.position(2), 4800);
        EXPECT_EQ(s.age(), 1024 - 256 * i) << k;
        EXPECT_EQ(s.age_step(), (4096 - (1024 - 256 * i)) / 16) << k;
        EXPECT_EQ(s.colour(), 128 * i);
        EXPECT_EQ(s.colour_step(), -10);
    }
}

// Slot 1 reaches 4100, past 4096, and takes over the last live particle. That particle must still
// get its own step in the same pass: an age of 4000 would mean it was skipped, 4020 that it was
// stepped twice.
TEST(blade_sparks_update, the_dead_make_room_for_the_last_live_particle) {
    emitter_fixture f;
    f.b.set_mode_frames(0);
    f.live(4);
    f.p(1).set_age(4090);  // dies this frame
    f.p(3).set_age(4000);
    f.p(3).set_velocity(0, 16);
    f.p(3).set_colour_step(3);
    call<blade_sparks_update>(f.ctx, f.g);
    ASSERT_EQ(f.data.live(), 3u);
    EXPECT_EQ(f.p(1).age(), 4010u);  // the last one, moved and aged once
    EXPECT_EQ(f.p(1).position(0), 16);
    EXPECT_EQ(f.p(1).colour(), 3u);
    EXPECT_EQ(f.p(2).age(), 110u);
}

// A template life of 0 must not trap: the guest's own division answers.
TEST(blade_sparks_update, life_zero_gives_particles_that_die_next_frame) {
    emitter_fixture f(7);
    f.q.set_life(0);
    f.b.set_mode_frames(3);
    call<blade_sparks_update>(f.ctx, f.g);
    ASSERT_EQ(f.data.live(), 5u);
    // Whatever age a particle was given, its step covers the rest of the way to 4096, so the
    // following pass removes it.
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(f.p(k).age() + f.p(k).age_step(), 4096u) << k;
    f.b.set_mode_frames(0);
    call<blade_sparks_update>(f.ctx, f.g);
    EXPECT_EQ(f.data.live(), 0u);
}

TEST(blade_glow_update, a_burst_shares_one_velocity_spaced_one_step_apart) {
    // Capacity 3 cuts the burst of 10 down to three: unlike the sparks, the glow fills the room
    // that is left instead of dropping an incomplete batch.
    emitter_fixture f(3);
    f.q.set_jitter(0, 0), f.q.set_jitter(1, 0), f.q.set_jitter(2, 0);
    glow_height.set(f.ctx, 10);  // the burst starts 160 sixteenths above: the direction is +z
    f.b.set_charge_count(37);
    call<blade_glow_update>(f.ctx, f.g);
    ASSERT_EQ(f.data.live(), 3u);
    const s32 vz = f.p(0).velocity(2);
    EXPECT_LE(vz, -16 * 16);  // 16 to 23 units a frame toward the origin
    EXPECT_GE(vz, -23 * 16);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(f.p(k).velocity(2), vz);
        EXPECT_EQ(f.p(k).velocity(0), 0);
        EXPECT_EQ(f.p(k).position(2), 160 + 1024 * (s32)k) << k;  // step = 64 << 4
        EXPECT_EQ(f.p(k).colour(), 512u * (2 - k));
        EXPECT_EQ(f.p(k).age(), 0u);
        EXPECT_EQ(f.p(k).age_step(), 256u);
    }
    // At charge 38 the glow only ages what it has.
    f.b.set_charge_count(38);
    f.data.set_live(0);
    f.g.set_capacity(40);
    call<blade_glow_update>(f.ctx, f.g);
    EXPECT_EQ(f.data.live(), 0u);
}

TEST(blade_orb_update, ages_pulse_together_and_spawns_every_fourth_count) {
    emitter_fixture f;
    f.live(3);
    f.p(1).set_age(7);
    s32 seen[16] = {};
    for (u32 frame = 0; frame < 16; ++frame) {
        game_frame_counter.set(f.ctx, frame);
        f.b.set_charge_count(12);  // (12 + 1) & 3 != 0: no spawn
        call<blade_orb_update>(f.ctx, f.g);
        EXPECT_EQ(f.data.live(), 3u);
        seen[frame] = f.p(0).age();
        EXPECT_EQ(f.p(1).age(), f.p(0).age());
        EXPECT_EQ(f.p(2).age(), f.p(0).age());
    }
    // The age swings around 3072 by 1024 with a period of eight frames, highest at frame 2 and
    // lowest at frame 6. Reaching 4096 does not kill an orb particle, as the live count stays at
    // 3.
    EXPECT_EQ(seen[0], 3072);
    EXPECT_EQ(seen[2], 4096);
    EXPECT_EQ(seen[6], 2048);
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(seen[k], seen[k + 8]);
    f.b.set_charge_count(11);
    call<blade_orb_update>(f.ctx, f.g);
    ASSERT_EQ(f.data.live(), 4u);
    EXPECT_EQ(f.p(3).position(0), 160 + 0);  // model point B x 16, no jitter
    EXPECT_EQ(f.p(3).position(2), 480);
    EXPECT_EQ(f.p(3).colour(), 384u);
    EXPECT_EQ(f.p(3).age_step(), 0u);
    // Below 11, or when the first child is not a blade, nothing happens.
    f.b.set_charge_count(7);
    call<blade_orb_update>(f.ctx, f.g);
    entity_record(f.ctx, entity_at).set_type(4);
    // 7 and 15 would both be due by the fourth-count rule, so it is the lower limit that refuses
    // the first call and the entity type that refuses this one.
    f.b.set_charge_count(15);
    call<blade_orb_update>(f.ctx, f.g);
    EXPECT_EQ(f.data.live(), 4u);
}

TEST(blade_hit_streak, a_line_through_the_hit_brightest_in_the_middle) {
    struct row {
        u8 burst, capacity;
        u16 live_before, added;
    };
    for (row r : {row{2, 40, 0, 2}, row{5, 40, 0, 5}, row{10, 12, 5, 7}, row{1, 40, 0, 1}, row{4, 3, 3, 0}}) {
        emitter_fixture f(r.capacity);
        f.q.set_burst(r.burst);
        f.q.set_streak_value(3);
        f.data.set_live(r.live_before);
        const short_vector base(f.ctx, points_at), tip(f.ctx, points_at + 8), hit(f.ctx, points_at + 16);
        base.set_x(0), tip.set_x(500);
        hit.set_x(100), hit.set_y(7), hit.set_z(-3);
        call<blade_hit_streak>(f.ctx, f.g, base.at, tip.at, hit.at);
        EXPECT_EQ(f.data.live(), r.live_before + r.added) << (int)r.burst;
        EXPECT_NE(f.g.flags() & blade_no_spawn, 0u);
        const u32 m = r.added;
        for (u32 k = 0; k < m; ++k) {
            const spin_particle s = f.p(r.live_before + k);
            EXPECT_EQ(s.colour(), 384u);
            EXPECT_EQ(s.position(1), 112);
            if (m >= 2) {  // 64 units long, centred on the hit: 1600 - 512 .. 1600 + 512
                // The division truncates: for five particles the spacing is 1024 / 5 = 204, giving
                // x = 1088, 1292, 1496, 1700 and 1904, so the far end at 2112 is not reached.
                EXPECT_EQ(s.position(0), 1600 - 512 + (s32)k * (1024 / (s32)m)) << k;
            }
        }
        if (m >= 2) {
            EXPECT_EQ(f.p(r.live_before).age(), 2048u);
            EXPECT_EQ(f.p(r.live_before + m - 1).age(), 2048u);
        }
        if (m == 5) {
            EXPECT_EQ(f.p(2).age(), 0u);
        }
    }
}

TEST(particle_group_expire_all, every_live_particle_dies_next_pass) {
    {
        emitter_fixture f;
        f.live(3);
        f.p(3).set_age(5);
        call<blade_glow_stop>(f.ctx);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(f.p(k).age(), 4096u);
        EXPECT_EQ(f.p(3).age(), 5u);
        EXPECT_NE(f.g.flags() & blade_no_spawn, 0u);
        f.b.set_mode_frames(0);
        // The stop itself removes nothing: it sets the ages to 4096, and the live count drops when
        // the next update finds them expired.
        call<blade_sparks_update>(f.ctx, f.g);
        EXPECT_EQ(f.data.live(), 0u);
    }
    // Not a blade in hand: the group is left alone.
    emitter_fixture g;
    g.live(2);
    entity_record(g.ctx, entity_at).set_type(2);
    call<blade_glow_stop>(g.ctx);
    EXPECT_EQ(g.p(0).age(), 100u);
    EXPECT_EQ(g.g.flags(), 0u);
}

}  // namespace

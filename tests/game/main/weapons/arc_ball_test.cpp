/*
 * Checks one frame of a ball's flight, the choice of the next object to leap to, the mirroring of
 * a direction at a wall and the set-up of a launch. Rows of cases are written into guest records
 * through arc_fixture, the routine runs by call<>, and stubs for the object ray, the world query
 * and neighbouring routines supply answers and record arguments. Stubs are installed before the
 * call, since the routine meets them while it runs. chain_fixture adds a linked object list and
 * keeps the launch direction. Expected positions follow from a ball that moves 316 units a frame.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/records/collision_body.h"
#include "game/records/motion_record.h"
#include "game/records/world_mesh_record.h"
#include "tests/game/main/weapons/arc_fixture.h"

namespace {

using namespace arc_test;

// These records lie above the fixture's own, which end with the colour table at 0x8015b000, so
// writing a target cannot disturb the gun.
constexpr u32 target_a = 0x80160000, target_b = 0x80161000, body_at = 0x80162000, motion_at = 0x80163000;

// The product wraps modulo 2^32 as u32 arithmetic does. Callers take their draw from bit 16
// upwards, not from the whole state.
u32 next_seed(u32 seed) { return seed * 0x41c64e6du + 12345u; }

// A flying ball at (0, 0, 0) heading for (0, 0, 316) with `strikes` left.
void flying(arc_fixture& f, s32 strikes, s32 frames_left, bool target) {
    f.b.set_flags(arc_gun_bits::ball_flying | (target ? arc_gun_bits::ball_target : 0));
    f.g.set_charge(strikes);
    f.g.set_countdown(frames_left);
    // The next point and the velocity are both 316, so a frame without a strike must give current
    // 316 and next 632. The impact at 900 differs from both, which shows which point a launch was
    // given.
    f.g.next().set_z(316);
    f.g.velocity().set_z(316);
    f.g.impact().set_z(900);
}

TEST(arc_ball_fly, a_strike_uses_a_unit_of_charge_and_charge_0_ends_the_flight) {
    struct row {
        const char* name;
        s32 strikes, frames_left;
        bool object, target;
        bool chained, bounced, ended;
    };
    // A wall strike needs both the target flag and a countdown of 1. "End of range" has the
    // countdown without the flag and "flying on" has the flag with 5 frames left, so neither
    // counts as a wall.
    const row rows[] = {
        {"object, charge 0", 0, 5, true, false, false, false, true},
        {"object, charge 2", 2, 5, true, false, true, false, false},
        {"wall, charge 0", 0, 1, false, true, false, false, true},
        {"wall, charge 1", 1, 1, false, true, false, true, false},
        {"end of range", 3, 1, false, false, false, false, true},
        {"flying on", 3, 5, false, true, false, false, false},
    };
    for (const row& r : rows) {
        arc_fixture f;
        flying(f, r.strikes, r.frames_left, r.target);
        // A known last hit makes two things visible: the object that the ray passes over, and the
        // move of the old value into previous_hit after a new strike.
        f.g.set_last_hit(target_b);
        std::vector<segment_call> rays;
        // The stub answers alike for all rays of a row. The hit point z of 200 lies short of the
        // planned 316, so the check on next() proves that the ball is cut back to the object.
        segment_stub(ray_cast_objects::address, rays, [&](const segment_call&, collision_result res) {
            if (!r.object) return false;
            res.set_object(target_a);
            res.set_point(2, 200);
            return true;
        });
        f.log.watch_all({arc_ball_chain::address, arc_ball_launch::address, arc_spark_spawn::address,
                         arc_bolt_advance::address});
        call<arc_ball_fly>(f.ctx, f.b, f.g);
        // The three ball bolts advance in the frame whatever its outcome, even when the flight
        // ends in it.
        EXPECT_EQ(f.log.to(arc_bolt_advance::address).size(), 3u);
        ASSERT_FALSE(rays.empty());
        EXPECT_EQ(rays[0].skip, target_b) << r.name;  // the last object hit is left out
        // A hit on the first ray ends the search. Without a hit all three rays are cast.
        EXPECT_EQ(rays.size(), r.object ? 1u : 3u) << r.name;
        EXPECT_EQ(f.log.to(arc_ball_chain::address).size(), r.chained ? 1u : 0u) << r.name;
        EXPECT_EQ(f.log.to(arc_ball_launch::address).size(), r.bounced ? 1u : 0u) << r.name;
        // The spark belongs to the wall, not to the end of the flight: it appears for both wall
        // rows, and not when the range runs out or an object is struck.
        EXPECT_EQ(f.log.to(arc_spark_spawn::address).size(), (r.target && r.frames_left == 1) ? 1u : 0u) << r.name;
        EXPECT_EQ((f.flags() & arc_gun_bits::ball_flying) == 0, r.ended) << r.name;
        EXPECT_EQ((mesh_instance(f.ctx, bolt_at(5)).flags() & mesh_instance_bits::hidden) != 0, r.ended) << r.name;
        if (r.object) {
            const auto hit = f.log.to(weapon_hit_apply::address);
            // The fourth argument is 1 for a ball's hit. The beam tests in arc_gun_test.cpp expect
            // 0 in the same place.
            ASSERT_EQ(hit.size(), 1u);
            EXPECT_EQ(hit[0].a0, target_a);
            EXPECT_EQ(hit[0].a2, 4u);
            EXPECT_EQ(hit[0].a3, 1u);
            EXPECT_EQ(f.g.last_hit(), target_a);
            EXPECT_EQ(f.g.previous_hit(), target_b);
            EXPECT_EQ(f.g.next().z(), 200);
            // The unit is taken before the outcome is decided: 2 becomes 1 and the ball chains,
            // while 0 becomes -1 and the flight ends.
            EXPECT_EQ(f.g.charge(), r.strikes - 1);
        }
        // A bounce starts from the stored impact point along the stored bounce direction. The last
        // hit goes back to 0, so the object struck before the wall is no longer the one passed
        // over.
        if (r.bounced) {
            const auto l = f.log.to(arc_ball_launch::address);
            EXPECT_EQ(l[0].a2, f.g.impact().at);
            EXPECT_EQ(l[0].a3, f.g.bounce().at);
            EXPECT_EQ(f.g.last_hit(), 0u);
        }
        if (!r.object && !r.ended && !r.bounced) {
            EXPECT_EQ(f.g.current().z(), 316);
            EXPECT_EQ(f.g.next().z(), 632);
        }
    }
}

// Candidates for the chain from (0, 0, 0): objects in the list after the one just hit.
struct chain_fixture : arc_fixture {
    // segment_stub holds references to these vectors and the launch stub holds `this`, so a
    // chain_fixture must stay in place for as long as its stubs may run.
    std::vector<segment_call> rays, walls;
    std::vector<s16> directions;  // x, y, z of each launch direction
    chain_fixture() {
        // The object list: head -> just hit -> a -> b -> head.
        const game_object head(ctx, object_list.address), hit(ctx, gun_at + 0x1000);
        // The list is a ring through its head. The walk begins behind the object just hit and ends
        // on reaching the head, which is why target_a is met before target_b.
        head.set_next(hit.at);
        hit.set_next(target_a);
        game_object(ctx, target_a).set_next(target_b);
        game_object(ctx, target_b).set_next(head.at);
        // The struck object's own aim point matters only when no candidate is left: the ball then
        // departs from this place at x 500.
        hit.set_aim_point(0, 500);
        // Both candidates share one collision body. A test takes a candidate out of the running by
        // setting its body to 0 or by clearing its object flags.
        for (u32 t : {target_a, target_b}) {
            const game_object o(ctx, t);
            o.set_collision_body(body_at);
            o.set_object_flags(0x2);
        }
        collision_body(ctx, body_at).set_summary(0x40);
        g.set_last_hit(hit.at);
        stub_at<vector_normalize_short_scaled>(0);  // the direction stays A - P
        // One launch adds three entries, so a size of 3 in the tests means exactly one launch.
        stub_at<arc_ball_launch>([this](guest_context& c) {
            const short_vector d(c, c.a3());
            for (u32 i = 0; i < 3; ++i) directions.push_back(d.v(i));
        });
    }
    void place(u32 t, s16 x) { game_object(ctx, t).set_aim_point(0, x); }
    // `hidden` answers the ray towards a candidate and `walled` answers the world query that
    // follows. A blocked ray reports x 1, and the world query then ends there instead of at the
    // candidate.
    void run(std::function<bool(const segment_call&)> hidden, std::function<bool(const segment_call&)> walled) {
        segment_stub(ray_cast_objects::address, rays, [hidden](const segment_call& s, collision_result res) {
            if (!hidden(s)) return false;
            res.set_point(0, 1);
            return true;
        });
        segment_stub(world_query::address, walls, [walled](const segment_call& s, collision_result) { return walled(s); });
        call<arc_ball_chain>(ctx, b, g, g.next());
    }
};

TEST(arc_ball_chain, blocked_candidates_score_fixed_values) {
    struct row {
        const char* name;
        bool a_hidden, a_walled, b_hidden, b_walled;
        s16 chosen_x;
    };
    // A fixed score ignores distance. With both behind walls the scores tie, and target_a at 3000
    // wins over the nearer target_b at 2000 because it comes first in the walk. A chosen_x of 1
    // stands for the hidden target_b, whose real x is 2000.
    const row rows[] = {
        {"both behind walls: the first in the walk", false, true, false, true, 3000},
        {"hidden beats walled", false, true, true, false, 1},  // the probe ends at the blocker's hit point
        {"walled does not beat hidden", true, false, false, true, 3000},
    };
    for (const row& r : rows) {
        chain_fixture f;
        f.place(target_a, 3000);
        f.place(target_b, 2000);
        // The object ray passes over the candidate it is aimed at, so its skip argument tells
        // which candidate is being probed. The world query has no such mark and is recognised by
        // its end: 1 for a hidden candidate, otherwise the candidate's own x.
        f.run([&](const segment_call& s) { return s.skip == target_a ? r.a_hidden : r.b_hidden; },
              [&](const segment_call& s) { return s.end[0] == (r.a_hidden ? 1 : 3000) ? r.a_walled : r.b_walled; });
        ASSERT_EQ(f.directions.size(), 3u) << r.name;
        // The aim is the chosen object's own position (not the probe's end).
        EXPECT_EQ(f.directions[0], r.chosen_x == 1 ? 2000 : r.chosen_x) << r.name;
        // One object ray is cast for each candidate, with no second look at the winner.
        EXPECT_EQ(f.rays.size(), 2u) << r.name;
        EXPECT_EQ(f.walls[0].skip, 0u) << r.name;
    }
}

// The lower score wins, and the bonus can reach 0xffffff, more than 3400 squared, so the nearer
// object need not win. With seed 1 the draws 16838 and 5758 give target_a a bonus of 13067124, and
// target_b gets 9357035. As the previous hit, target_a scores 12250000 - 13067124 = -817124, still
// below 11560000 - 9357035 = 2202965.
TEST(arc_ball_chain, the_hit_before_last_scores_3500_squared_less_the_random_bonus) {
    for (u32 seed : {1u, 500u, 12345u, 99999u}) {
        for (bool previous : {false, true}) {
            chain_fixture f;
            game_random_seed.set(f.ctx, seed);
            f.place(target_a, 100);   // near
            f.place(target_b, 3400);  // far
            if (previous) f.g.set_previous_hit(target_a);
            f.run([](const segment_call&) { return false; }, [](const segment_call&) { return false; });
            u32 s = seed;
            // Two draws make one bonus, and the state carries over between calls. The bonus for a
            // must therefore be computed before the one for b, in the order of the walk.
            const auto bonus = [&]() {
                s = next_seed(s);
                const u32 r1 = (s >> 16) & 0x7fff;
                s = next_seed(s);
                const u32 r2 = (s >> 16) & 0x7fff;
                return (s32)((r1 * r2) & 0xffffff);
            };
            const s32 a = (previous ? 12250000 : 100 * 100) - bonus();
            const s32 b = 3400 * 3400 - bonus();
            ASSERT_EQ(f.directions.size(), 3u);
            // The comparison is strict, so an equal score leaves the first candidate chosen.
            EXPECT_EQ(f.directions[0], b < a ? 3400 : 100) << seed << previous;
        }
    }
}

TEST(arc_ball_chain, leads_a_moving_target_and_without_candidates_leaves_at_random) {
    {
        chain_fixture f;
        f.place(target_a, 1000);
        // target_b was never placed and would win at distance 0, so it is removed by taking away
        // its collision body.
        game_object(f.ctx, target_b).set_collision_body(0);
        game_object(f.ctx, target_a).set_motion(motion_at);
        const motion_record mo(f.ctx, motion_at);
        // The fixed position has 12 fraction bits. It stands 5 units ahead of the whole position,
        // and the aim leads by eight times that: 1000 + 8 * 5 = 1040.
        mo.set_fixed_position(0, (1000 + 5) << 12);
        mo.set_whole_position(0, 1000);
        f.run([](const segment_call&) { return false; }, [](const segment_call&) { return false; });
        ASSERT_EQ(f.directions.size(), 3u);
        EXPECT_EQ(f.directions[0], 1000 + 8 * 5);
    }
    {
        chain_fixture f;
        for (u32 t : {target_a, target_b}) game_object(f.ctx, t).set_object_flags(0);  // not targets
        std::vector<stub_call> offsets;
        // The stub notes its four arguments and moves x to 2200 in the output point, so that the
        // place the ball leaves for can be recognised afterwards.
        stub_at<point_random_offset>([&](guest_context& c) {
            offsets.push_back({{c.a0(), c.a1(), c.a2(), c.a3()}, {}});
            short_vector(c, c.a1()).set_x(2200);
        });
        f.run([](const segment_call&) { return false; }, [](const segment_call&) { return false; });
        ASSERT_EQ(offsets.size(), 1u);
        // Source and destination are the same point, so the offset is applied in place. Range 200
        // and minimum 1600 ask for a length from about 1600 to 1800.
        EXPECT_EQ(offsets[0].a[0], offsets[0].a[1]);
        EXPECT_EQ(offsets[0].a[2], 200u);
        EXPECT_EQ(offsets[0].a[3], 1600u);
        EXPECT_EQ(short_vector(f.ctx, offsets[0].a[0]).x(), 2200);
        ASSERT_EQ(f.directions.size(), 3u);
        EXPECT_EQ(f.directions[0], 2200);  // from the last target's place, 500, moved away
        EXPECT_TRUE(f.rays.empty());
    }
}

TEST(direction_reflect, mirrors_the_direction_in_the_surface) {
    struct row {
        s16 d[3], n[3];
        s32 r[3];
    };
    // 2896 is about 4096 / sqrt(2), a diagonal of unit length. In the first row d.n is -2896, so y
    // becomes 2896 - 2 * 2896 = -2896 while z stays 2896.
    const row rows[] = {
        {{0, 2896, 2896}, {0, -4096, 0}, {4096, 0, 0}},
        {{2896, 0, 2896}, {-4096, 0, 0}, {0, 4096, 0}},
        {{1000, -2000, 3000}, {0, 0, -4096}, {0, 50, 0}},  // the reference is normalised
    };
    for (const row& r : rows) {
        arc_fixture f;
        stub_at<vector_normalize>([](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double l = std::sqrt((double)in.x() * in.x() + (double)in.y() * in.y() + (double)in.z() * in.z());
            const s32 v[3] = {in.x(), in.y(), in.z()};
            for (u32 i = 0; i < 3; ++i) out.set_v(i, l == 0 ? 0 : (s32)std::lround(4096 * v[i] / l));
        });
        const short_vector p(f.ctx, 0x80170000), d(f.ctx, 0x80170008), y(f.ctx, 0x80170010), n(f.ctx, 0x80170018);
        const long_vector ref(f.ctx, 0x80170020);
        p.set_x(7), p.set_y(8), p.set_z(9);
        for (u32 i = 0; i < 3; ++i) d.set_v(i, r.d[i]), n.set_v(i, r.n[i]), ref.set_v(i, r.r[i]);
        call<direction_reflect>(f.ctx, p, d, y, n, ref);
        const s64 dot = ((s64)r.d[0] * r.n[0] + (s64)r.d[1] * r.n[1] + (s64)r.d[2] * r.n[2]) >> 12;
        // The expected value is d - 2(d.n)n with 4096 as one. The routine goes through a matrix
        // frame in fixed point, so up to 3 units of rounding are allowed on each axis.
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(y.v(i), r.d[i] - 2 * dot * r.n[i] / 4096, 3) << i;
        // The point p is left as the translation of the scratch matrix, which is why it was given
        // three different values.
        EXPECT_EQ(arc_scratch_matrix(f.ctx).t(0), 7);
        EXPECT_EQ(arc_scratch_matrix(f.ctx).t(2), 9);
        EXPECT_EQ(arc_scratch_matrix(f.ctx).m(2), r.n[0]);  // the normal is the frame's third column
    }
}

TEST(arc_ball_launch, looks_ahead_from_behind_the_muzzle_and_times_the_flight) {
    struct row {
        const char* name;
        bool flying, wall;
        s32 countdown;
        s16 look_from_z;
    };
    // The countdown is the distance divided by the step of 316, rounded down: 7000 / 316 gives 22
    // and 3160 / 316 gives 10.
    const row rows[] = {
        {"from the muzzle, nothing ahead", false, false, 22, -200},
        {"from the muzzle, a wall 3160 ahead", false, true, 10, -200},
        {"a chain: from the point itself", true, true, 10, 0},
    };
    for (const row& r : rows) {
        arc_fixture f;
        // The flying flag on entry separates a chain or bounce from a shot out of the muzzle, and
        // decides whether the look-ahead starts 200 units back.
        f.b.set_flags(r.flying ? arc_gun_bits::ball_flying : 0);
        std::vector<segment_call> rays, walls;
        segment_stub(ray_cast_objects::address, rays, [](const segment_call&, collision_result) { return false; });
        // The result names vertices 1 and 0. Vertex 1 lies 8 bytes into the table at x 10 and
        // vertex 0 is at the origin, so the edge handed on as the reference is (10, 0, 0).
        segment_stub(world_query::address, walls, [&](const segment_call&, collision_result res) {
            if (!r.wall) return false;
            res.set_point(2, 3160);
            res.set_vertex(0, 1), res.set_vertex(1, 0);
            return true;
        });
        const u32 mesh_at = 0x80172000;
        map_data_pointer.set(f.ctx, 0x80172100);
        map_data(f.ctx, 0x80172100).set_world_mesh(mesh_at);
        world_mesh(f.ctx, mesh_at).set_vertices(mesh_at + 0x40);
        short_vector(f.ctx, mesh_at + 0x48).set_x(10);  // vertex 1
        std::vector<s32> references;
        stub_at<direction_reflect>([&](guest_context& c) {
            const long_vector ref(c, stack_arg(c, 5));
            for (u32 i = 0; i < 3; ++i) references.push_back(ref.v(i));
        });
        stub_at<matrix_look_at>(0);
        // The look-at frame as left in the scratchpad: column 0 (4096, -2048, 1024)
        // gives the side offset (100, -50, 25); row 0 differs from it.
        const gte_matrix x = arc_scratch_matrix(f.ctx);
        // Elements 0, 3 and 6 form the column that is wanted. Reading the row instead would give
        // 3000 * 25 >> 10 = 73 for y in place of -50.
        x.set_m(0, 4096), x.set_m(1, 3000), x.set_m(2, -3000), x.set_m(3, -2048), x.set_m(6, 1024);
        const short_vector s(f.ctx, 0x80170000), d(f.ctx, 0x80170008);
        d.set_z(4096);
        call<arc_ball_launch>(f.ctx, f.b, f.g, s, d);
        ASSERT_EQ(walls.size(), 1u);
        EXPECT_EQ(walls[0].start[2], r.look_from_z) << r.name;
        EXPECT_EQ(walls[0].end[2], 7000) << r.name;
        EXPECT_EQ(f.g.countdown(), r.countdown) << r.name;
        EXPECT_EQ((f.flags() & arc_gun_bits::ball_target) != 0, r.wall) << r.name;
        EXPECT_EQ(f.g.current().z(), 0) << r.name;
        EXPECT_EQ(f.g.next().z(), 316) << r.name;
        EXPECT_EQ(f.g.velocity().z(), 316) << r.name;
        // The left points are the centre minus the side offset and the right points the centre
        // plus it, both at the start and one step of 316 further on.
        const std::array<s16, 3> next_left = {-100, 50, 316 - 25}, next_right = {100, -50, 316 + 25},
                                 current_left = {-100, 50, -25}, current_right = {100, -50, 25};
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(f.g.next_left().v(i), next_left[i]) << r.name << i;
            EXPECT_EQ(f.g.next_right().v(i), next_right[i]) << r.name << i;
            EXPECT_EQ(f.g.current_left().v(i), current_left[i]) << r.name << i;
            EXPECT_EQ(f.g.current_right().v(i), current_right[i]) << r.name << i;
        }
        if (r.wall) {
            EXPECT_EQ(f.g.impact().z(), 3160);
            EXPECT_EQ(references, (std::vector<s32>{10, 0, 0}));  // the polygon edge Vi - Vj
        }
    }
}

}  // namespace

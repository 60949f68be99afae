/*
 * Checks the trail of points that a camera records behind its look source, and the walk back along
 * it. A reset asks for a first point, and each later update moves the head and sometimes records
 * the position it leaves. The walk back then looks for a point on the spline through the trail at
 * a given distance from the head. The order matters: without a reset, updates leave an empty trail
 * empty.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/main/camera/camera_fixture.h"

namespace {
// Copies one trail slot out of the record, so slots can be compared as plain values.
p3 trail(const camera_state& c, u32 i) {
    short_vector v = c.trail_point(i);
    return {v.x(), v.y(), v.z()};
}
// Runs one update with the given source position. The source is written to the record first
// because the update receives the address of that field.
void feed(camera_fixture& f, const camera_state& c, s16 x, s16 y, s16 z) {
    put3(c, &camera_state::set_look_source, x, y, z);
    call<camera_trail_update>(f.ctx, c.at, c.look_source_address());
}
}  // namespace

TEST(camera_trail, starts_after_a_reset_and_the_head_follows_the_source) {
    camera_fixture f;
    camera_state c = f.camera();
    // Set so that the exact flag comparison after the reset also shows that this flag is cleared.
    c.set_flags(camera_flags::trail_mode);
    feed(f, c, 100, -50, 7);
    EXPECT_EQ(c.trail_count(), 0) << "an empty trail stays empty until a point is wanted";
    call<camera_trail_reset>(f.ctx, c.at);
    EXPECT_EQ(c.flags(), camera_flags::trail_point_wanted);
    feed(f, c, 100, -50, 7);
    EXPECT_EQ(c.trail_count(), 2);
    // The span is 4096 divided by the count less one: 4096 for 2 points, 2048 for 3 and 455 for
    // 10.
    EXPECT_EQ(c.trail_span(), 4096);
    // A trail of n points fills n + 2 slots: slot 0 repeats the oldest point and slot n + 1
    // repeats the head in slot n.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(trail(c, i), (p3{100, -50, 7})) << i;
    EXPECT_FALSE(c.has_flags(camera_flags::trail_point_wanted));
    // Within 300 units of the newest recorded point: only the head moves.
    feed(f, c, 100 + 299, -50, 7);
    EXPECT_EQ(c.trail_count(), 2);
    EXPECT_EQ(trail(c, 1), (p3{100, -50, 7}));
    EXPECT_EQ(trail(c, 2), (p3{399, -50, 7}));
    EXPECT_EQ(trail(c, 3), (p3{399, -50, 7}));
    feed(f, c, 100 + 300, -50, 7);  // exactly 300: still within
    EXPECT_EQ(c.trail_count(), 2);
    EXPECT_EQ(trail(c, 2), (p3{400, -50, 7}));
    // Past 300 the old head position stays as a recorded point.
    feed(f, c, 100 + 301, -50, 7);
    EXPECT_EQ(c.trail_count(), 3);
    EXPECT_EQ(c.trail_span(), 2048);
    EXPECT_EQ(trail(c, 2), (p3{400, -50, 7}));
    EXPECT_EQ(trail(c, 3), (p3{401, -50, 7}));
    EXPECT_EQ(trail(c, 4), (p3{401, -50, 7}));
}

TEST(camera_trail, a_full_trail_drops_its_oldest_point) {
    camera_fixture f;
    camera_state c = f.camera();
    call<camera_trail_reset>(f.ctx, c.at);
    // Every step of 400 is over the 300 limit, so each feed after the first records the head it
    // replaces. That records 0 to 4000, and the last nine, 800 to 4000, remain.
    for (s16 k = 0; k < 12; ++k) feed(f, c, (s16)(400 * k), 0, 0);
    // Points 1..9 hold the last nine recorded positions, 10 and 11 the head.
    EXPECT_EQ(c.trail_count(), 10);
    EXPECT_EQ(c.trail_span(), 4096 / 9);
    EXPECT_EQ(trail(c, 0), trail(c, 1));
    for (u32 i = 1; i <= 9; ++i) EXPECT_EQ(trail(c, i)[0], 400 * (s32)(i + 1)) << i;
    EXPECT_EQ(trail(c, 10)[0], 4400);
    EXPECT_EQ(trail(c, 11)[0], 4400);
}

TEST(camera_trail, point_back_along_a_straight_trail) {
    camera_fixture f;
    camera_state c = f.camera();
    call<camera_trail_reset>(f.ctx, c.at);
    for (s16 k = 0; k < 6; ++k) feed(f, c, (s16)(-400 * k), 30, (s16)(300 * k));  // 500 units a step
    const u32 out = f.alloc(8);
    short_vector head(f.ctx, f.alloc(8));
    // Parameter 4096 is the end of the curve, so this samples the head from which the distances
    // below are measured.
    call<spline_path_bspline>(f.ctx, c.trail_address(), head.at, (u32)(c.trail_count() + 2), 4096u, 3u);
    for (s32 length : {250, 1000, 1800}) {
        ASSERT_EQ(call<camera_trail_point_back>(f.ctx, c.at, (u32)length, out), 1u) << length;
        short_vector p(f.ctx, out);
        const double d = std::hypot(p.x() - head.x(), p.z() - head.z());
        EXPECT_NEAR(d, length, 20.0) << length;
        EXPECT_EQ(p.y(), 30);
        // Each step is (-400, 300), so every point on the line satisfies 3x + 4z = 0. The
        // tolerance allows for rounded coordinates.
        EXPECT_NEAR(p.x() * 3.0 + p.z() * 4.0, 0.0, 40.0) << "on the line the trail follows";
    }
    EXPECT_EQ(call<camera_trail_point_back>(f.ctx, c.at, 5000u, out), 0u) << "longer than the whole trail";
}

TEST(camera_trail, point_back_needs_three_points) {
    camera_fixture f;
    camera_state c = f.camera();
    call<camera_trail_reset>(f.ctx, c.at);
    feed(f, c, 0, 0, 0);
    // The nines are a marker: a refused walk must not write its output. One feed after a reset
    // gives a count of 2, one short of what the walk needs.
    const u32 out = f.point(9, 9, 9);
    EXPECT_EQ(call<camera_trail_point_back>(f.ctx, c.at, 10u, out), 0u);
    EXPECT_EQ(short_vector(f.ctx, out).x(), 9) << "out untouched";
}

// A curve with a gap the walk cannot measure within its tolerance: the
// bisection halves its step to nothing and answers 0 instead of looping.
TEST(camera_trail, point_back_ends_when_its_step_runs_out) {
    camera_fixture f;
    camera_state c = f.camera();
    c.set_trail_count(5);
    c.set_trail_span(1024);
    stub_at<spline_path_bspline>([](guest_context& g) {
        short_vector p(g, g.a1());
        // The curve is at x 1000 from parameter 2000 up to the head and at x 0 below that, so a
        // distance from the head is either 0 or 1000, never near the 500 asked for.
        p.set_x((s32)g.a3() < 2000 ? 0 : 1000);
        p.set_y(0), p.set_z(0);
    });
    EXPECT_EQ(call<camera_trail_point_back>(f.ctx, c.at, 500u, f.alloc(8)), 0u);
}

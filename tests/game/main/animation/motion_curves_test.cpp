#include <gtest/gtest.h>

#include <cmath>

#include "game/declarations/main/shots/shots.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 a_at = 0x80150000, b_at = 0x80150010, p_at = 0x80150020, d_at = 0x80150030, foot_at = 0x80150040;

struct curve_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    curve_fixture() { seed_maths_tables(ctx); }
    bool trapped(u32 address) const {
        char text[32];
        std::snprintf(text, sizeof text, "break at %08x", address);
        return m.read_file("qel.log").find(text) != std::string::npos;
    }
};

void set_short(guest_context& ctx, u32 at, s16 x, s16 y, s16 z) {
    const short_vector v(ctx, at);
    v.set_x(x);
    v.set_y(y);
    v.set_z(z);
}

void set_long(guest_context& ctx, u32 at, s32 x, s32 y, s32 z) {
    const long_vector v(ctx, at);
    v.set_x(x);
    v.set_y(y);
    v.set_z(z);
}

}  // namespace

// Linear steps hand the remainder to step 0 so the steps add up exactly; the
// eased modes add up to about the distance and keep their shape; an unknown
// mode moves nothing.
TEST(motion_curves, ease_curve_step_modes) {
    curve_fixture f;
    const s32 linear[] = {218454, 218453, 218453};
    for (s32 t = 0; t < 3; ++t) EXPECT_EQ((s32)call<ease_curve_step>(f.ctx, 3u, 10, 3, t), linear[t]) << t;
    struct mode_case {
        u32 mode;
        bool faster_at_start;  // the first step covers more than the last
    };
    for (const mode_case c : {mode_case{0, false}, mode_case{1, true}}) {
        s64 sum = 0;
        std::vector<s32> steps;
        for (s32 t = 0; t < 16; ++t) steps.push_back((s32)call<ease_curve_step>(f.ctx, c.mode, 1000, 16, t));
        for (s32 s : steps) sum += s;
        EXPECT_NEAR((double)sum, 1000.0 * 65536, 1000.0 * 65536 * 0.01) << c.mode;
        EXPECT_EQ(steps.front() > steps.back(), c.faster_at_start) << c.mode;
        for (s32 s : steps) EXPECT_GE(s, 0) << c.mode;
    }
    // Mode 2 eases both ends: the middle step is the largest, the ends match.
    std::vector<s32> both;
    for (s32 t = 0; t < 8; ++t) both.push_back((s32)call<ease_curve_step>(f.ctx, 2u, 1000, 8, t));
    s64 sum = 0;
    for (s32 s : both) sum += s;
    EXPECT_NEAR((double)sum, 1000.0 * 65536, 1000.0 * 65536 * 0.01);
    EXPECT_GT(both[3], both[0]);
    EXPECT_NEAR(both[0], both[7], 2 << 16);
    EXPECT_EQ((s32)call<ease_curve_step>(f.ctx, 5u, 1000, 8, 1), 0);
}

// A zero divisor reaches the logged break and the processor's quotient is
// used: -1 for the linear step of a positive distance.
TEST(motion_curves, zero_divisors_report_the_trap) {
    {
        curve_fixture f;
        EXPECT_EQ((s32)call<ease_curve_step>(f.ctx, 3u, 10, 0, 1), -1);
        EXPECT_TRUE(f.trapped(ease_curve_step::address));
    }
    {
        curve_fixture f;
        set_short(f.ctx, p_at, 100, 0, 0);
        set_short(f.ctx, a_at, 0, 0, 0);
        set_short(f.ctx, d_at, 0, 0, 0);
        call<point_line_distance>(f.ctx, p_at, a_at, d_at, 0u);
        EXPECT_TRUE(f.trapped(point_line_distance::address));
    }
}

// Foot point and distance for a line off the origin with a long direction.
TEST(motion_curves, point_line_distance_finds_the_foot) {
    curve_fixture f;
    set_short(f.ctx, a_at, 100, 50, -20);
    set_short(f.ctx, d_at, 0, 0, 300);       // along +z, three hundred units long
    set_short(f.ctx, p_at, 400, 50, 1000);   // 300 to the side, 1020 along
    const u32 d = call<point_line_distance>(f.ctx, p_at, a_at, d_at, foot_at);
    const short_vector foot(f.ctx, foot_at);
    EXPECT_EQ(foot.x(), 100);
    EXPECT_EQ(foot.y(), 50);
    EXPECT_NEAR(foot.z(), 1000, 2);
    EXPECT_NEAR((s32)d, 300, 2);
    EXPECT_NEAR((s32)call<point_line_distance>(f.ctx, p_at, a_at, d_at, 0u), 300, 2);
}

// Reached or passed the end seen from the start; y plays no part.
TEST(motion_curves, point_passed_xz_table) {
    curve_fixture f;
    set_long(f.ctx, a_at, 0, 0, 0);
    set_long(f.ctx, b_at, 1000, -500, 2000);
    struct passed_case {
        s16 x, y, z;
        u32 passed;
    };
    const passed_case cases[] = {
        {1000, 0, 2000, 1},   // at the end
        {500, -500, 1000, 0}, // halfway
        {1100, 900, 2100, 1}, // beyond
        {-100, 0, -100, 0},   // behind the start
        {3000, 0, 1000, 1},   // off to the side but past the end's line
    };
    for (const auto& c : cases) {
        set_short(f.ctx, p_at, c.x, c.y, c.z);
        EXPECT_EQ(call<point_passed_xz>(f.ctx, a_at, p_at, b_at), c.passed) << c.x << "," << c.z;
    }
}

// The tangents at the ends of the segment and in the middle, against the
// derivative of the curve.
TEST(motion_curves, tangents_of_bezier_and_catmull_rom) {
    curve_fixture f;
    const s32 p[4] = {-3000, 7000, 12000, 500};
    EXPECT_NEAR((s32)call<bezier_tangent>(f.ctx, p[0], p[1], p[2], p[3], 0), 3 * (p[1] - p[0]), 3);
    EXPECT_NEAR((s32)call<bezier_tangent>(f.ctx, p[0], p[1], p[2], p[3], 4096), 3 * (p[3] - p[2]), 3);
    for (s32 t : {0, 1024, 2048, 4096}) {
        const double u = t / 4096.0;
        const double bez = 3 * (1 - u) * (1 - u) * (p[1] - p[0]) + 6 * (1 - u) * u * (p[2] - p[1]) + 3 * u * u * (p[3] - p[2]);
        EXPECT_NEAR((s32)call<bezier_tangent>(f.ctx, p[0], p[1], p[2], p[3], t), bez, 8) << t;
        const double cr = 0.5 * ((p[2] - p[0]) + 2 * u * (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) +
                                 3 * u * u * (-p[0] + 3 * p[1] - 3 * p[2] + p[3]));
        EXPECT_NEAR((s32)call<catmull_rom_tangent>(f.ctx, p[0], p[1], p[2], p[3], t), cr, 8) << t;
    }
}

// The angle from +y toward +x on the four axes, the origin and the diagonals.
TEST(motion_curves, angle_from_xy_table) {
    curve_fixture f;
    struct angle_case {
        s32 x, y, angle;
    };
    const angle_case cases[] = {
        {1, 0, 1024}, {0, 1, 0}, {0, -1, 2048}, {-1, 0, -1024}, {0, 0, 0},
        {1000, 1000, 512}, {1000, -1000, 1536}, {-1000, 1000, -512}, {-1000, -1000, -1536},
        {1000, 2000, 302}, {2000, 1000, 722},
    };
    for (const auto& c : cases)
        EXPECT_NEAR((s32)call<angle_from_xy>(f.ctx, c.x, c.y), c.angle, 2) << c.x << "," << c.y;
}

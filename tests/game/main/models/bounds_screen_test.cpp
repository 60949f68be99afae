// The box and sphere screen tests of bounds records.
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/maths.h"

#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
constexpr u32 view_at = 0x80150000, bounds_at = 0x80140000;

struct bounds_bench : game_machine {
    render_view view{ctx, view_at};
    model_face bounds{ctx, bounds_at};
    bounds_bench(s16 width, s16 height) {
        // The square root reads a table of the game's data: a stand-in.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        render_context(ctx).set_view(view_at);
        view.rect().set_w(width);
        view.rect().set_h(height);
    }
};
}  // namespace

// A box answers 2 with its centre and corners on screen, 0 with all nine off
// (even when its faces cross the screen) and 1 as soon as any single corner
// is off: the box is turned so that one corner alone crosses the right edge.
TEST(bounds_screen_tests, box_counts_its_nine_points) {
    // The corners in the order the test visits them (signs of x, y, z).
    const int corners[8][3] = {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1},
                               {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}};
    const s16 c30 = 3547, s30 = 2048;  // a 30-degree turn about z
    for (s16 width : {(s16)320, (s16)300}) {
        for (const auto& corner : corners) {
            bounds_bench b(width, 600);
            gte_view(b.ctx, 160, 300, 1000);
            gte_translation(b.ctx, 0, 0, 1000);
            // Mirrored so that the chosen corner lands nearest and farthest right.
            const s16 a = (s16)corner[0], bb = (s16)-corner[1], c = (s16)-corner[2];
            const s16 m[9] = {(s16)(c30 * a), (s16)(-s30 * bb), 0, (s16)(s30 * a), (s16)(c30 * bb), 0, 0, 0, (s16)(4096 * c)};
            gte_rotation(b.ctx, m);
            for (u32 i = 0; i < 3; ++i) b.bounds.set_size(i, 200);
            EXPECT_EQ(call<bounds_box_screen_test>(b.ctx, b.bounds.at), width == 320 ? 2u : 1u)
                << "corner " << corner[0] << "," << corner[1] << "," << corner[2];
        }
    }
    {
        // A small box off its record's origin: its centre counts on every axis.
        bounds_bench b(320, 600);
        gte_view(b.ctx, 160, 300, 1000);
        gte_translation(b.ctx, -200, 100, 1000);
        b.bounds.set_centre(0, 200);
        b.bounds.set_centre(1, -100);
        for (u32 i = 0; i < 3; ++i) b.bounds.set_size(i, 20);
        EXPECT_EQ(call<bounds_box_screen_test>(b.ctx, b.bounds.at), 2u);
    }
    // A box around the screen whose centre lies left of it: all nine off.
    bounds_bench b(320, 600);
    gte_view(b.ctx, -100, 300, 1000);
    gte_translation(b.ctx, 0, 0, 1000);
    b.bounds.set_size(0, 1000);
    b.bounds.set_size(1, 1000);
    b.bounds.set_size(2, 200);
    EXPECT_EQ(call<bounds_box_screen_test>(b.ctx, b.bounds.at), 0u);
}

TEST(bounds_screen_tests, sphere_overlap_and_inside) {
    struct sphere_case {
        const char* what;
        s16 x, y, z;
        u32 radius_squared;
        u32 answer;
    };
    const sphere_case cases[] = {
        {"inside at sx = rx", 10, 120, 0, 100, 2},
        {"overlapping at sx = rx - 1", 9, 120, 0, 100, 1},
        {"overlapping at sx = -rx", -10, 120, 0, 100, 1},
        {"off at sx = -rx - 1", -11, 120, 0, 100, 0},
        {"overlapping at sx = W - rx", 310, 120, 0, 100, 1},
        {"radius 0 on screen", 0, 0, 0, 0, 2},
        {"radius 0 at x = W", 320, 120, 0, 0, 0},
        {"radius 0 at y = -1", 100, -1, 0, 0, 0},
        {"saturated screen x", 2000, 120, 0, 100000000, 0},
        {"behind the eye", 10, 120, -2000, 100000000, 0},
        // Depth 400 against distance 1000 overflows the divide: the radius stays
        // 4 (projected it would be 10, and the centre at 9 would be only partly in).
        {"divide overflow keeps the radius", 5, 60, -600, 16, 2},
    };
    for (const sphere_case& c : cases) {
        bounds_bench b(320, 240);
        gte_view(b.ctx, 0, 0, 1000);
        gte_translation(b.ctx, 0, 0, 1000);
        b.view.set_projection(1000);
        b.view.set_scale(0, 4096);
        b.view.set_scale(4, 4096);
        b.bounds.set_centre(0, c.x);
        b.bounds.set_centre(1, c.y);
        b.bounds.set_centre(2, c.z);
        b.bounds.set_radius_squared(c.radius_squared);
        EXPECT_EQ(call<bounds_sphere_screen_test>(b.ctx, b.bounds.at), c.answer) << c.what;
    }
}

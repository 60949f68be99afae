// The interpolation of part transforms between captured frames, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include "runtime/graphics/native_batch.h"
#include "tests/runtime/graphics/native_fixture.h"

namespace {

using namespace native_fixture;

void expect_xform_near(const native_xform& a, const native_xform& b, const char* what) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-4) << what << " m" << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.t[i], b.t[i], 1e-3) << what << " t" << i;
}

TEST(native_interpolation, matrix_lerp_rigid_keeps_rotations_rigid_and_lerps_lengths) {
    struct case_ {
        const char* name;
        native_xform a, b;
        float t;
        native_xform want;
    };
    const float q = (float)M_PI / 2;
    const case_ cases[] = {
        {"ends", rotation_y(0.3f, 1, 2, 3), rotation_y(0.9f, 5, 6, 7), 0, rotation_y(0.3f, 1, 2, 3)},
        {"other end", rotation_y(0.3f), rotation_y(0.9f), 1, rotation_y(0.9f)},
        // Halfway between 0 and 90 degrees: the lerped columns renormalised give
        // exactly 45 degrees, translation halfway.
        {"half turn", rotation_y(0, 0, 0, 0), rotation_y(q, 100, 0, -50), 0.5f, rotation_y(q / 2, 50, 0, -25)},
        // Scaled columns keep their lerped lengths: x 2 to x 4 gives x 3.
        {"scale", xform_of({2, 0, 0, 0, 2, 0, 0, 0, 2}, 0, 0, 0), xform_of({4, 0, 0, 0, 4, 0, 0, 0, 4}, 0, 0, 0), 0.5f,
         xform_of({3, 0, 0, 0, 3, 0, 0, 0, 3}, 0, 0, 0)},
        // A mirrored basis keeps its handedness.
        {"mirror", xform_of({1, 0, 0, 0, 1, 0, 0, 0, -1}, 0, 0, 0), xform_of({1, 0, 0, 0, 1, 0, 0, 0, -1}, 0, 0, 0),
         0.5f, xform_of({1, 0, 0, 0, 1, 0, 0, 0, -1}, 0, 0, 0)},
    };
    for (const case_& c : cases) expect_xform_near(matrix_lerp_rigid(c.a, c.b, c.t), c.want, c.name);
}

TEST(native_interpolation, part_lerp_goes_through_the_parent_unless_it_is_singular) {
    // A bone 100 units out along x of a parent that turns 0 -> 90 degrees: at
    // t = 0.5 the bone swings along the arc (radius 100), not the chord.
    native_part a{}, b{};
    a.has_parent = b.has_parent = 1;
    a.parent = rotation_y(0);
    b.parent = rotation_y((float)M_PI / 2);
    a.xform = rotation_y(0, 100, 0, 0);
    b.xform = rotation_y((float)M_PI / 2, 0, 0, -100);
    const native_xform half = part_xform_lerp(a, b, 0.5f);
    EXPECT_NEAR(std::hypot(half.t[0], half.t[2]), 100.0, 0.01);
    // A singular parent: the direct lerp, on the chord.
    a.parent = xform_of({0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0);
    const native_xform direct = part_xform_lerp(a, b, 0.5f);
    EXPECT_NEAR(direct.t[0], 50, 1e-3);
    EXPECT_NEAR(direct.t[2], -50, 1e-3);
}

}  // namespace

// The head pose of the native batches: the rotation a batch takes once, the
// quaternion matrix every user shares, and the eye terms of replay.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/graphics/native_head_pose.h"
#include "runtime/graphics/quaternion_matrix.h"
#include "tests/support/fresh_machine.h"

namespace {

TEST(quaternion_matrix, table_of_turns) {
    const float h = std::sqrt(0.5f);
    struct case_ {
        const char* name;
        float q[4];
        float m[9];
    };
    const case_ cases[] = {
        {"identity", {0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"90 degrees about z", {0, 0, h, h}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {"90 degrees about y", {0, h, 0, h}, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {"180 degrees about x", {1, 0, 0, 0}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
    };
    for (const case_& c : cases) {
        float m[9];
        quaternion_matrix(c.q, m);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.m[i], 1e-6) << c.name << " m" << i;
    }
}

TEST(native_head_pose, a_rotation_is_taken_once_then_identity) {
    fresh_machine m;
    float q[4];
    head_rotation_take(q);
    EXPECT_FLOAT_EQ(q[3], 1.0f);
    head_rotation_set(0, 0.5f, 0, 0.8f);
    head_rotation_take(q);
    EXPECT_FLOAT_EQ(q[1], 0.5f);
    EXPECT_FLOAT_EQ(q[3], 0.8f);
    head_rotation_take(q);
    EXPECT_FLOAT_EQ(q[1], 0.0f);
    EXPECT_FLOAT_EQ(q[3], 1.0f);
}

// Shown through the head of the same batch, a picture keeps its camera's
// rotation whatever the head did: S F Qh^T F (F Qh F S^-1 R) = R.
TEST(native_head_pose, the_newest_batch_through_its_own_head_keeps_its_rotation) {
    native_camera c{};
    const float a = 0.3f;
    const float r[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    for (int i = 0; i < 9; ++i) c.rotation[i] = r[i];
    c.scale_x = 1.5f;
    c.scale_y = 0.8f;
    const float head[4] = {0.1f, 0.2f, -0.1f, std::sqrt(1 - 0.06f)};
    float e[9], out[9];
    head_eye_term(head, c, e);
    head_turned_rotation(head, c, e, out);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], r[i], 1e-5) << i;
}

}  // namespace

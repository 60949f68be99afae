// The head rotation pending for the next batch, and the eye terms of replay.
#include "runtime/graphics/native_head_pose.h"

#include <cstring>

#include "runtime/graphics/quaternion_matrix.h"

namespace {

// Keeps one pending head rotation as a quaternion and builds row-major 3 x 3 rotations from it for
// replay. Setting overwrites the pending value and taking puts the identity back, so a rotation is
// handed out once. The two matrix functions keep no state: the e made by head_eye_term is what
// head_turned_rotation later needs.
struct head_pose_record {
    float pending[4] = {0, 0, 0, 1};
};
head_pose_record head;

constexpr float flip[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};

// The product is built in r first, so out may be a or b, as the chained calls below need.
void mat_mul(const float* a, const float* b, float* out) {
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

}  // namespace

void head_rotation_set(float x, float y, float z, float w) {
    head.pending[0] = x;
    head.pending[1] = y;
    head.pending[2] = z;
    head.pending[3] = w;
}

void head_rotation_take(float out[4]) {
    std::memcpy(out, head.pending, sizeof head.pending);
    head = head_pose_record{};
}

void head_eye_term(const float h[4], const native_camera& c, float e[9]) {
    float q[9];
    quaternion_matrix(h, q);
    const float s_inverse[9] = {1.0f / c.scale_x, 0, 0, 0, 1.0f / c.scale_y, 0, 0, 0, 1};
    float r[9];
    mat_mul(flip, q, r);
    mat_mul(r, flip, r);
    mat_mul(r, s_inverse, r);
    mat_mul(r, c.rotation, e);
}

void head_turned_rotation(const float newest_head[4], const native_camera& newest, const float e[9], float out[9]) {
    const float s[9] = {newest.scale_x, 0, 0, 0, newest.scale_y, 0, 0, 0, 1};
    float qn[9], qt[9], o[9];
    quaternion_matrix(newest_head, qn);
    // The transpose of a rotation is its inverse, so qt undoes the newest head turn.
    const float t[9] = {qn[0], qn[3], qn[6], qn[1], qn[4], qn[7], qn[2], qn[5], qn[8]};
    std::memcpy(qt, t, sizeof t);
    mat_mul(s, flip, o);
    mat_mul(o, qt, o);
    mat_mul(o, flip, o);
    mat_mul(o, e, out);
}

void native_head_pose_reset() { head = head_pose_record{}; }

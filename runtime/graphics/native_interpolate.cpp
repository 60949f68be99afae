// Interpolation of part transforms between two captured frames: a rigid
// lerp of each transform, through the parent where both frames have one.
#include <cmath>
#include <cstring>

#include "runtime/graphics/native_batch.h"

namespace {

// Blends two transforms so that a turning part keeps its shape instead of shrinking midway.
// part_xform_lerp moves both part transforms into their parents' space, blends parent and local
// transform separately with matrix_lerp_rigid, and composes the results; without two usable
// parents it blends the part's own transforms. Matrices are row-major, and nothing is kept between
// calls.
void mat_mul(const float* a, const float* b, float* out) {
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

void mat_vec(const float* m, const float* v, float* out) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

float determinant(const float* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Inverse of an affine transform; false when its 3 x 3 part is singular.
bool xform_inverse(const native_xform& a, native_xform& out) {
    const float* m = a.m;
    const float d = determinant(m);
    // A determinant this small would make k huge, so the caller falls back to the direct blend;
    // out is untouched here.
    if (std::fabs(d) < 1e-9f) return false;
    const float k = 1.0f / d;
    out.m[0] = (m[4] * m[8] - m[5] * m[7]) * k;
    out.m[1] = (m[2] * m[7] - m[1] * m[8]) * k;
    out.m[2] = (m[1] * m[5] - m[2] * m[4]) * k;
    out.m[3] = (m[5] * m[6] - m[3] * m[8]) * k;
    out.m[4] = (m[0] * m[8] - m[2] * m[6]) * k;
    out.m[5] = (m[2] * m[3] - m[0] * m[5]) * k;
    out.m[6] = (m[3] * m[7] - m[4] * m[6]) * k;
    out.m[7] = (m[1] * m[6] - m[0] * m[7]) * k;
    out.m[8] = (m[0] * m[4] - m[1] * m[3]) * k;
    float t[3];
    // Undoing x -> M x + t gives inverse(M) x - inverse(M) t, so the new translation needs the
    // finished inverse.
    mat_vec(out.m, a.t, t);
    for (int i = 0; i < 3; ++i) out.t[i] = -t[i];
    return true;
}

// a after b: rotation a.m x b.m, translation a.m x b.t + a.t.
native_xform xform_compose(const native_xform& a, const native_xform& b) {
    native_xform r;
    mat_mul(a.m, b.m, r.m);
    mat_vec(a.m, b.t, r.t);
    for (int i = 0; i < 3; ++i) r.t[i] += a.t[i];
    return r;
}

}  // namespace

native_xform matrix_lerp_rigid(const native_xform& a, const native_xform& b, float t) {
    float m[9];
    native_xform r;
    // A plain blend shortens columns: halfway between (1, 0, 0) and (0, 1, 0) lies (0.5, 0.5, 0),
    // of length 0.71. The steps below restore direction and length separately.
    for (int i = 0; i < 9; ++i) m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
    for (int i = 0; i < 3; ++i) r.t[i] = a.t[i] + (b.t[i] - a.t[i]) * t;
    auto column_length = [](const float* x, int j) {
        return std::sqrt(x[j] * x[j] + x[3 + j] * x[3 + j] + x[6 + j] * x[6 + j]);
    };
    float length[3];
    for (int j = 0; j < 3; ++j) {
        const float la = column_length(a.m, j), lb = column_length(b.m, j);
        // Scale sits in the column lengths, so it is blended on its own: 1 and 3 at t = 0.5 give
        // 2.
        length[j] = la + (lb - la) * t;
    }
    float c[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) c[j][i] = m[3 * i + j];
    auto normalise = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A column near zero length stays as it is, which avoids a division by zero.
        if (l > 1e-6f)
            for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    float c0[3] = {c[0][0], c[0][1], c[0][2]};
    normalise(c0);
    float c1[3] = {c[1][0], c[1][1], c[1][2]};
    const float d = c1[0] * c0[0] + c1[1] * c0[1] + c1[2] * c0[2];
    // Taking out the part along c0 makes c1 perpendicular to it; the cross product then gives the
    // third axis.
    for (int i = 0; i < 3; ++i) c1[i] -= d * c0[i];
    normalise(c1);
    float c2[3] = {c0[1] * c1[2] - c0[2] * c1[1], c0[2] * c1[0] - c0[0] * c1[2], c0[0] * c1[1] - c0[1] * c1[0]};
    // The cross product is right-handed, so a mirrored transform needs its third axis turned back
    // to the blended column's side.
    if (c2[0] * c[2][0] + c2[1] * c[2][1] + c2[2] * c[2][2] < 0)
        for (float& x : c2) x = -x;
    for (int i = 0; i < 3; ++i) {
        r.m[3 * i + 0] = c0[i] * length[0];
        r.m[3 * i + 1] = c1[i] * length[1];
        r.m[3 * i + 2] = c2[i] * length[2];
    }
    return r;
}

native_xform part_xform_lerp(const native_part& a, const native_part& b, float t) {
    native_xform inverse_a, inverse_b;
    // Both inverses must exist: a local transform on one side and a world transform on the other
    // could not be blended.
    if (a.has_parent && b.has_parent && xform_inverse(a.parent, inverse_a) && xform_inverse(b.parent, inverse_b)) {
        const native_xform local_a = xform_compose(inverse_a, a.xform), local_b = xform_compose(inverse_b, b.xform);
        return xform_compose(matrix_lerp_rigid(a.parent, b.parent, t), matrix_lerp_rigid(local_a, local_b, t));
    }
    return matrix_lerp_rigid(a.xform, b.xform, t);
}

// Unit quaternions in 4096 = 1.0: built from angles, multiplied, interpolated
// and converted to and from the rotation of a gte_matrix.
//
// The matrix of a quaternion is the transpose of the textbook column-vector
// matrix: the coprocessor applying it to a vector rotates by the conjugate.
// Bone animation, the skin pass, the camera and the weapon models all rely on
// it, so it is never transposed again.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/models/models.h"
#include "game/records/quaternion.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/memory.h"

namespace {
// Truncated towards zero, as the game halves its sums.
s32 half(s32 v) { return v < 0 ? (v + 1) >> 1 : v >> 1; }

struct from_angles_frame : guest_record {
    static constexpr u32 record_size = 16 + quaternion::record_size;
    GUEST_SUBRECORD(quaternion, factor, 16);
    using guest_record::guest_record;
};

void set_quaternion(const quaternion& q, s32 w, s32 x, s32 y, s32 z) {
    q.set_q(0, (s16)w);
    q.set_q(1, (s16)x);
    q.set_q(2, (s16)y);
    q.set_q(3, (s16)z);
}

// A word of the sine and cosine table at an index the caller does not mask:
// out-of-range indices read whatever lies there, through the bounded reader.
u32 sine_cosine_word(guest_context& ctx, s32 index) {
    return guest_read32(ctx, sine_cosine_table.address + 4 * (u32)index);
}
}  // namespace

GUEST_FUNCTION(0x800bc5ec, quaternion_multiply, (u32 left, u32 right, u32 out) -> void) {
    charge(ctx, 60);
    const quaternion p(ctx, left), q(ctx, right);
    const s32 p0 = p.q(0), p1 = p.q(1), p2 = p.q(2), p3 = p.q(3);
    const s32 q0 = q.q(0), q1 = q.q(1), q2 = q.q(2), q3 = q.q(3);
    const s32 a = (p0 + p1) * (q0 + q1), b = (p3 - p2) * (q2 - q3);
    const s32 c = (p0 - p1) * (q2 + q3), d = (p2 + p3) * (q0 - q1);
    const s32 e = (p1 + p3) * (q1 + q2), f = (p1 - p3) * (q1 - q2);
    const s32 g = (p0 + p2) * (q0 - q3), h = (p0 - p2) * (q0 + q3);
    set_quaternion(quaternion(ctx, out), (b + half(g + h - e - f)) >> 12, (a - half(e + f + g + h)) >> 12,
                   (c + half(e - f + g - h)) >> 12, (d + half(e - f - g + h)) >> 12);
}

GUEST_FUNCTION(0x800a3288, quaternion_from_angles, (u32 angles, u32 out) -> void) {
    charge(ctx, 30);
    const auto half_angle = [&](u32 which) {
        return sine_cosine_table(ctx, (u32)((s32)short_vector(ctx, angles).v(which) >> 1) & 0xfff);
    };
    const auto sine = [](u32 word) { return (s32)(s16)(word & 0xffff); };
    const auto cosine = [](u32 word) { return (s32)(s16)(word >> 16); };
    const quaternion o(ctx, out);
    if (short_vector(ctx, angles).z() != 0) {
        const u32 w = half_angle(2);
        set_quaternion(o, cosine(w), 0, 0, sine(w));
    } else {
        set_quaternion(o, 4096, 0, 0, 0);
    }
    guest_frame_of<from_angles_frame> frame(ctx);
    const quaternion factor = frame->factor();
    if (short_vector(ctx, angles).y() != 0) {
        const u32 w = half_angle(1);
        set_quaternion(factor, cosine(w), 0, sine(w), 0);
        call<quaternion_multiply>(ctx, out, factor.at, out);
    }
    if (short_vector(ctx, angles).x() != 0) {
        const u32 w = half_angle(0);
        set_quaternion(factor, cosine(w), sine(w), 0, 0);
        call<quaternion_multiply>(ctx, out, factor.at, out);
    }
}

GUEST_FUNCTION(0x800bba8c, quaternion_to_matrix, (u32 rotation, u32 out) -> void) {
    charge(ctx, 70);
    const quaternion q(ctx, rotation);
    const s32 w = q.q(0), x = q.q(1), y = q.q(2), z = q.q(3);
    // Doubled products, each floored on its own. The coprocessor's IR0 holds 2z
    // and 2y as s16.
    const s32 z2 = (s16)(2 * z), y2 = (s16)(2 * y);
    const s32 pzz = (2 * z * z) >> 12, pxx = (2 * x * x) >> 12, pxw = (2 * x * w) >> 12;
    const s32 pzw = (z2 * w) >> 12, pzx = (z2 * x) >> 12, pzy = (z2 * y) >> 12;
    const s32 pyw = (y2 * w) >> 12, pyx = (y2 * x) >> 12, pyy = (y2 * y) >> 12;
    const gte_matrix m(ctx, out);
    const s32 e[9] = {4096 - pzz - pyy, pyx + pzw, pzx - pyw,  //
                      pyx - pzw, 4096 - pzz - pxx, pzy + pxw,  //
                      pzx + pyw, pzy - pxw, 4096 - pxx - pyy};
    for (u32 i = 0; i < 9; ++i) m.set_m(i, (s16)e[i]);
}

GUEST_FUNCTION(0x800bc398, matrix_to_quaternion, (u32 matrix, u32 out) -> void) {
    charge(ctx, 60);
    const gte_matrix m(ctx, matrix);
    const quaternion o(ctx, out);
    const auto at = [&](u32 r, u32 c) { return (s32)m.m(3 * r + c); };
    const s32 trace = at(0, 0) + at(1, 1) + at(2, 2);
    // A square root of 0 (only for a matrix that is no rotation) divides by zero
    // with the processor's quotient, as the game's trap handler leaves it.
    if (trace > 0) {
        const s32 r = (s32)call<fixed_sqrt>(ctx, (trace + 4096) << 12);
        const s32 f = guest_sdiv(0x800000, r).quot;
        set_quaternion(o, r >> 1, (f * (at(1, 2) - at(2, 1))) >> 12, (f * (at(2, 0) - at(0, 2))) >> 12,
                       (f * (at(0, 1) - at(1, 0))) >> 12);
        return;
    }
    u32 i = at(0, 0) < at(1, 1) ? 1 : 0;
    if (at(i, i) < at(2, 2)) i = 2;
    // The table is the game's; an entry past the three axes is kept in range.
    const u32 j = (u32)axis_successors(ctx, i) % 3, k = (u32)axis_successors(ctx, j) % 3;
    const s32 r = (s32)call<fixed_sqrt>(ctx, (at(i, i) - at(j, j) - at(k, k) + 4096) << 12);
    const s32 f = guest_sdiv(0x800000, r).quot;
    o.set_q(1 + i, (s16)(r >> 1));
    o.set_q(0, (s16)((f * (at(j, k) - at(k, j))) >> 12));
    o.set_q(1 + j, (s16)((f * (at(i, j) + at(j, i))) >> 12));
    o.set_q(1 + k, (s16)((f * (at(i, k) + at(k, i))) >> 12));
}

GUEST_FUNCTION(0x800bbb9c, quaternion_slerp, (u32 from, u32 to, u32 out, u32 factor) -> void) {
    charge(ctx, 40);
    const quaternion p(ctx, from), q(ctx, to);
    if (from == to || factor == 0) {
        const quaternion o(ctx, out);
        o.set_word(0, p.word(0));
        o.set_word(1, p.word(1));
        return;
    }
    const s32 t = (s32)factor;
    s32 c = (p.q(0) * q.q(0) + p.q(1) * q.q(1) + p.q(2) * q.q(2) + p.q(3) * q.q(3)) >> 12;
    const bool flip = c < 0;  // the shorter arc: the q side is negated
    if (flip) c = -c;
    s32 ka, kb;
    if (c >= 4095) {
        ka = 4096 - t;
        kb = t;
    } else {
        charge(ctx, 60);
        const s32 theta = arccos_table(ctx, (u32)(c + 4096));
        const s32 sine_theta = (s16)(sine_cosine_word(ctx, theta) & 0xffff);
        const u32 w = sine_cosine_word(ctx, (theta * t) >> 12);
        kb = guest_sdiv((s32)(s16)(w & 0xffff) << 12, sine_theta).quot;
        ka = (s16)(w >> 16) - ((kb * c) >> 12);
    }
    if (flip) kb = -kb;
    s32 r[4];
    for (u32 i = 0; i < 4; ++i) r[i] = (ka * p.q(i) + kb * q.q(i)) >> 12;
    const quaternion o(ctx, out);
    o.set_word(0, (u32)(u16)r[0] | (u32)(u16)r[1] << 16);
    o.set_word(1, (u32)(u16)r[2] | (u32)(u16)r[3] << 16);
}

// Small fixed-point routines of motion code: eased steps, the distance from a
// point to a line, the end-of-segment test on the ground plane, the tangents
// of Bezier and Catmull-Rom segments and the angle of a 2-D vector.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

// A division as the game compiles it: a zero divisor reaches the break
// (logged) and the quotient and remainder are the processor's.
guest_quotient divide(guest_context& ctx, s32 a, s32 b, u32 pc) {
    if (b == 0) guest_break(ctx, pc);
    return guest_sdiv(a, b);
}

s32 arccos_at(guest_context& ctx, s32 c) {
    // The table index runs from 0 for -4096 to 8192 for 4096; the clamp keeps it there.
    c = c < -4096 ? -4096 : (c > 4096 ? 4096 : c);
    return arccos_table(ctx, (u32)(c + 4096));
}

}  // namespace

// Returns one step's share of the distance in 16.16. The eased modes take the difference of the
// sine at two angles, and one step ends at the angle where the next begins, so the shares chain
// without gaps.
GUEST_FUNCTION(0x80069754, ease_curve_step, (u32 mode, s32 distance, s32 steps, s32 step) -> s32) {
    charge(ctx, 30);
    if (mode == 3) {
        const guest_quotient q = divide(ctx, (s32)((u32)distance << 16), steps, ease_curve_step::address);
        // Step 0 also takes the remainder, so the shares add up exactly: distance 1 over 3 steps
        // gives 21846, 21845 and 21845, together 65536.
        return step == 0 ? q.quot + q.rem : q.quot;
    }
    s32 sweep = 0, phase = 1024, scale = 2 * distance;
    if (mode == 0) {
        sweep = 0x4000000;
    } else if (mode == 1) {
        sweep = 0x4000000, phase = 2048;
    } else if (mode == 2) {
        // Half a turn from the sine's peak to its trough is slow at both ends. The sine changes
        // twice as much as over a quarter turn, hence the single distance as scale.
        sweep = 0x8000000, scale = distance;
    }
    const s32 s = divide(ctx, sweep, steps, ease_curve_step::address).quot;
    if (mode > 2) return 0;
    const s32 a0 = (step * s) >> 16, a1 = ((step + 1) * s) >> 16;
    const s32 d = table_sine(ctx, (u32)(phase + a0)) - table_sine(ctx, (u32)(phase + a1));
    return (s32)((u32)(d * scale) << 3);
}

GUEST_FUNCTION(0x80069aec, point_line_distance, (short_vector point, short_vector on_line, short_vector direction,
                                                 u32 foot) -> u32) {
    charge(ctx, 60);
    const s32 d[3] = {direction.x(), direction.y(), direction.z()};
    const s32 e[3] = {(s16)(point.x() - on_line.x()), (s16)(point.y() - on_line.y()), (s16)(point.z() - on_line.z())};
    const s32 dot = e[0] * d[0] + e[1] * d[1] + e[2] * d[2];
    const s32 length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // u is the foot's place along direction in 4096ths, so direction need not be a unit vector:
    // (4096, 0, 0) and an offset of 100 along it give 100. A squared length below 16 makes the
    // divisor zero.
    const s32 u = divide(ctx, (s32)((u32)dot << 8), length2 >> 4, point_line_distance::address).quot;
    const s16 f[3] = {(s16)(on_line.x() + ((u * d[0]) >> 12)), (s16)(on_line.y() + ((u * d[1]) >> 12)),
                      (s16)(on_line.z() + ((u * d[2]) >> 12))};
    // The point is read again after this write, so foot must not be the point's own address.
    if (foot != 0) {
        const short_vector out(ctx, foot);
        out.set_x(f[0]);
        out.set_y(f[1]);
        out.set_z(f[2]);
    }
    const s32 ex = (s16)(f[0] - point.x()), ey = (s16)(f[1] - point.y()), ez = (s16)(f[2] - point.z());
    return call<fixed_sqrt>(ctx, ex * ex + ey * ey + ez * ez);
}

GUEST_FUNCTION(0x80069ca8, point_passed_xz, (long_vector start, short_vector point, long_vector end) -> u32) {
    charge(ctx, 16);
    // The product drops to zero at the plane through end, square to the segment. Height is
    // ignored, and a segment of no length counts as passed.
    const s32 ahead = (end.x() - start.x()) * (end.x() - point.x()) + (end.z() - start.z()) * (end.z() - point.z());
    return ahead <= 0 ? 1u : 0u;
}

GUEST_FUNCTION(0x80069d04, bezier_tangent, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32) {
    charge(ctx, 30);
    const s32 b = 4096 - t;
    // The weights are the cubic's derivative: t = 0 gives 3 * (p1 - p0), t = 4096 gives 3 * (p3 -
    // p2).
    return (3 * p3 * ((t * t) >> 12) + 3 * p2 * (((8192 - 3 * t) * t) >> 12) + 3 * p1 * (((4096 - 3 * t) * b) >> 12) -
            3 * p0 * ((b * b) >> 12)) >>
           12;
}

GUEST_FUNCTION(0x80069db4, catmull_rom_tangent, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32) {
    charge(ctx, 30);
    const s32 g = (p3 >> 1) + (p1 >> 1) + p1 - (p2 >> 1) - p2 - (p0 >> 1);
    const s32 h = 2 * p0 + 4 * p2 - 5 * p1 - p3;
    // The ends give (p2 - p0) / 2 and (p3 - p1) / 2, but each point is halved by itself: p0 = 1,
    // p2 = 2 at t = 0 yields 1, not 0.
    return ((t * h + g * ((t * t) >> 12) * 3) >> 12) + (p2 >> 1) - (p0 >> 1);
}

GUEST_FUNCTION(0x80069e34, angle_from_xy, (s32 x, s32 y) -> s32) {
    charge(ctx, 40);
    const s32 r = (s32)call<fixed_sqrt>(ctx, x * x + y * y);
    if (r == 0) return 0;
    const s32 ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    const s32 c = divide(ctx, (s32)((u32)ax << 12), r, angle_from_xy::address).quot;
    const s32 s = divide(ctx, (s32)((u32)ay << 12), r, angle_from_xy::address).quot;
    // b is the angle from the y axis, 0 to 1024. Using the smaller ratio avoids the steep end of
    // the arccosine. For (300, -400), b is about 420 and the result about 1628.
    const s32 b = c < s ? 1024 - arccos_at(ctx, c) : arccos_at(ctx, s);
    switch ((x < 0 ? 2 : 0) + (y < 0 ? 1 : 0)) {
        case 0: return (s16)b;
        case 1: return (s16)(2048 - b);
        case 2: return (s16)(-b);
        default: return (s16)(b - 2048);
    }
}

/*
 * Evaluates Bezier, Hermite, Catmull-Rom and B-spline curves in fixed point, where 4096 stands for
 * 1.0 in both the parameter and the weights. The single-curve functions take their control values
 * directly and return one value. The spline_path functions share the path template, which picks a
 * segment from a table of control points, turns t into a position u within it, and blends four
 * neighbouring points per component. Each of them supplies only its weight formula and its final
 * scaling.
 */
#include "game/library/maths.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// A division as the game compiles it: a zero divisor reaches the break
// (logged) and the quotient is the processor's.
s32 divide(guest_context& ctx, s32 a, s32 b, u32 pc) {
    if (b == 0) guest_break(ctx, pc);
    return guest_sdiv(a, b).quot;
}

struct weights {
    s32 w[4];
};

// h, c, e, f and g are u/2, u²/2, u², u³/2 and 3u³/2. At u = 2048 the weights are -256, 2304, 2304
// and -256, which add up to 4096.
weights catmull_rom_weights(s32 u) {
    const s32 h = u >> 1, c = (u * u) >> 13, e = (u * u) >> 12, f = (u * e) >> 13, g = ((u * e) >> 12) + f;
    return {{e - f - h, g - 2 * e - c + 4096, 2 * e + h - g, f - c}};
}

// Evaluates the segment of a control-point table that t falls in, d
// components, each point 1 << (d - 1) elements long.
template <class W, class V>
void path(guest_context& ctx, u32 pc, u32 table, u32 out, s32 n, s32 t, s32 d, W weights_of, V value_of) {
    charge(ctx, 40);
    // Each segment needs four consecutive points, so n points give n - 3 segments and n must be at
    // least 4.
    const s32 m = (s16)(n - 3);
    const s32 seg = divide(ctx, 4096, m, pc);
    t = t < 0 ? 0 : (t > 4096 ? 4096 : t);  // a t outside the curve would select points outside the table
    s32 i = divide(ctx, t, seg, pc);
    // The truncated segment length can put t one past the end: with n = 6, seg is 1365 and t =
    // 4096 gives 3, cut to 2. The last segment also takes the remainder, so local and length are
    // both 1366 and u reaches exactly 4096.
    if (i > m - 1) i = m - 1;
    i = (s16)i;
    const s32 local = (s16)(t - i * seg);
    const s32 length = i == m - 1 ? 4096 - i * seg : seg;
    const s32 u = (s16)divide(ctx, local << 12, length, pc);
    const weights w = weights_of(u);
    if (d <= 0) return;
    const u32 stride = guest_sll(1, (u32)(d - 1));
    u32 element = (u32)i * stride;
    // Halving the stride down to zero makes exactly d passes: for d = 3 it goes 4, 2, 1, so three
    // components are written and the fourth halfword of each point is skipped.
    for (u32 counter = stride; counter != 0; counter >>= 1, ++element, out += 2) {
        s32 p[4];
        // The table and the output are plain halfwords, walked by computed index.
        for (u32 j = 0; j < 4; ++j) p[j] = (s16)guest_read16(ctx, table + 2 * (element + j * stride));
        guest_write16(ctx, out, (u16)value_of(w, p));
        charge(ctx, 20);
    }
}

s32 weighted_sum(const weights& w, const s32 p[4]) {
    return w.w[0] * p[0] + w.w[1] * p[1] + w.w[2] * p[2] + w.w[3] * p[3];
}
}  // namespace

// t is not clamped here. At t = 2048 the weights are 1024, 2048 and 1024.
GUEST_FUNCTION(0x800a28b8, bezier_quadratic, (s32 p0, s32 p1, s32 p2, s32 t) -> s32) {
    charge(ctx, 20);
    const s32 b = 4096 - t;
    return ((((b * b) >> 12) * p0 + ((2 * t * b) >> 12) * p1 + ((t * t) >> 12) * p2) >> 12);
}

GUEST_FUNCTION(0x800a2928, bezier_cubic, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32) {
    charge(ctx, 30);
    const s32 c = 4096 - t, dd = (c * c) >> 12, g = (t * t) >> 12;
    return (((c * dd) >> 12) * p0 + ((3 * t * dd) >> 12) * p1 + ((3 * g * c) >> 12) * p2 + ((t * g) >> 12) * p3) >>
           12;
}

// The end tangent comes before the end value. At t = 2048 the weights are 2048, 512, -512 and 2048
// in argument order.
GUEST_FUNCTION(0x800a29e0, hermite_cubic, (s32 start, s32 start_tangent, s32 end_tangent, s32 end, s32 t) -> s32) {
    charge(ctx, 30);
    const s32 c = (t * t) >> 12, g = (t * c) >> 12;
    return ((2 * g - 3 * c + 4096) * start + (g - 2 * c + t) * start_tangent + (g - c) * end_tangent +
            (3 * c - 2 * g) * end) >> 12;
}

// The curve runs from p1 at t = 0 to p2 at t = 4096; p0 and p3 only shape the slopes.
GUEST_FUNCTION(0x800a2a68, catmull_rom, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32) {
    const s32 p[4] = {p0, p1, p2, p3};
    charge(ctx, 30);
    return weighted_sum(catmull_rom_weights(t), p) >> 12;
}

GUEST_FUNCTION(0x800a2af8, spline_path_catmull_rom, (u32 table, u32 out, s32 n, s32 t, s16 d) -> void) {
    path(ctx, spline_path_catmull_rom::address, table, out, n, t, d,
         catmull_rom_weights, [](const weights& w, const s32 p[4]) { return weighted_sum(w, p) >> 12; });
}

GUEST_FUNCTION(0x800a2ce8, spline_path_catmull_rom_ex, (u32 table, u32 out, s32 n, s32 k, s16 t, s16 d) -> void) {
    // k scales the slopes at the inner points: 2048 gives the plain Catmull-Rom weights apart from
    // rounding, and 0 removes the outer points' influence.
    const auto cardinal = [k](s32 u) {
        const s32 u2 = (u * u) >> 12, u3 = (u2 * u) >> 12;
        return weights{{((2 * k * u2) >> 12) + ((-(k * u3)) >> 12) - ((k * u) >> 12),
                        (((8192 - k) * u3) >> 12) + (((k - 12288) * u2) >> 12) + 4096,
                        (((12288 - 2 * k) * u2) >> 12) + (((k - 8192) * u3) >> 12) + ((k * u) >> 12),
                        ((k * u3) >> 12) - ((k * u2) >> 12)}};
    };
    path(ctx, spline_path_catmull_rom_ex::address, table, out, n, t, d, cardinal, [](const weights& w, const s32 p[4]) { return weighted_sum(w, p) >> 12; });
}

GUEST_FUNCTION(0x800a2f6c, spline_path_bspline, (u32 table, u32 out, s32 n, s32 t, s16 d) -> void) {
    const auto basis = [](s32 u) {
        const s32 u2 = (u * u) >> 12, u3 = (u2 * u) >> 12;
        // These weights add up to 6 * 4096, hence the division by 6 below. At u = 0, points 0, 60,
        // 0 give 40, so the curve need not pass through its control points.
        return weights{{4096 - 3 * u + 3 * u2 - u3, 16384 - 6 * u2 + 3 * u3, 4096 + 3 * u + 3 * u2 - 3 * u3, u3}};
    };
    path(ctx, spline_path_bspline::address, table, out, n, t, d, basis,
         [](const weights& w, const s32 p[4]) { return guest_sdiv(weighted_sum(w, p), 6).quot >> 12; });
}

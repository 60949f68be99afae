/*
 * Computes square roots, arctangents, unit vectors, cross products and direction angles in fixed
 * point. The roots share one scheme: the leading-bit count gives an even shift that brings a value
 * into 64..255, a table supplies the root, and half the shift corrects the result. The normalising
 * entries hand their vector to the core in registers t0-t2, and the core overwrites coprocessor
 * data registers. The angle routines build on those entries, fixed_sqrt and the arccosine table.
 */
#include "game/library/maths.h"
#include "game/library/outer_product.h"

#include "game/library/geometry.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

namespace {

// The coprocessor's leading-bit count of v (LZCS in, LZCR out).
u32 leading_bits(guest_context& ctx, u32 v) {
    gte_write_data(ctx, gte_lzcs, v);
    return gte_read_data(ctx, gte_lzcr);
}

s32 mac(guest_context& ctx, int i) { return (s32)gte_read_data(ctx, gte_mac1 + i); }

// Scales x into 64..255 by an even shift: n is the even leading-bit count.
s32 table_index(s32 x, u32 n) { return n < 24 ? guest_sra(x, 24 - n) : (s32)guest_sll((u32)x, n - 24); }

s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
s32 abs32(s32 v) { return v < 0 ? -v : v; }

// The clamp is needed because rounding in normalised vectors can push a cosine just past 4096, and
// the table ends at entry 8192.
s16 arccos(guest_context& ctx, s32 c) { return arccos_table(ctx, (u32)(clamp(c, -4096, 4096) + 4096)); }

void set_t(guest_context& ctx, s32 x, s32 y, s32 z) {
    ctx.r[reg_t0] = (u32)x;
    ctx.r[reg_t1] = (u32)y;
    ctx.r[reg_t2] = (u32)z;
}
s32 t(guest_context& ctx, int i) { return (s32)ctx.r[reg_t0 + i]; }

// The entries: load, normalise in t0-t2, store. The return address stays in
// a3 (a2 for the scaled entries) while the core runs, as the game's code has it.
template <class In, class Out>
void normalize_entry(guest_context& ctx, const In& in, const Out& out, bool scaled) {
    charge(ctx, 12);
    set_t(ctx, in.v(0), in.v(1), in.v(2));
    // The prescale step stores its own return address in a3, so the scaled entries must keep
    // theirs in a2.
    ctx.r[scaled ? reg_a2 : reg_a3] = ctx.ra();
    if (scaled)
        call<vector_normalize_prescale>(ctx);
    else
        call<vector_normalize_core>(ctx);
    // All three inputs were read before this point, so in and out may be the same record, as in
    // angles_toward_point.
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (decltype(out.v(0)))t(ctx, (int)i));
}

// a x b on the coprocessor's outer product, the rotation diagonal borrowed.
void cross_product(guest_context& ctx, const long_vector& a, const long_vector& b, const long_vector& out, u32 command) {
    charge(ctx, 24);
    // The first two control words each pack two matrix elements, so loading a component also
    // overwrites the neighbouring element. Saving whole words lets both be put back.
    const u32 saved[3] = {gte_read_control(ctx, gte_r11r12), gte_read_control(ctx, gte_r22r23), gte_read_control(ctx, gte_r33)};
    gte_write_control(ctx, gte_r11r12, (u32)a.x());
    gte_write_control(ctx, gte_r22r23, (u32)a.y());
    gte_write_control(ctx, gte_r33, (u32)a.z());
    gte_write_data(ctx, gte_ir1 + 2, (u32)b.z());
    gte_write_data(ctx, gte_ir1, (u32)b.x());
    gte_write_data(ctx, gte_ir1 + 1, (u32)b.y());
    gte_command(ctx, command);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, mac(ctx, (int)i));
    gte_write_control(ctx, gte_r11r12, saved[0]);
    gte_write_control(ctx, gte_r22r23, saved[1]);
    gte_write_control(ctx, gte_r33, saved[2]);
}
}  // namespace

// Gives the integer root. For x = 100 the count is 25, n is 24 and m stays 100; the table holds 10
// x 512 = 5120, and 5120 << 3 >> 12 = 10.
GUEST_FUNCTION(0x800a1e8c, fixed_sqrt, (s32 x) -> u32) {
    charge(ctx, 16);
    const u32 z = leading_bits(ctx, (u32)x);
    // 0 (and -1) give 0; other negative values have no root and would index
    // outside the table.
    if (z == 32 || x < 0) return 0;
    const u32 n = z & ~1u;
    const s32 m = table_index(x, n);
    const u32 root = (u32)(s32)sqrt_table(ctx, (u32)(clamp(m, 64, 255) - 64));
    return guest_sll(root, (31 - n) >> 1) >> 12;
}

// Divides the smaller magnitude by the larger, which keeps the ratio in the table's 0..1024, then
// unfolds the result by the signs. For y = -1, x = -1 the table step gives 512, the negative x
// makes it 1536 and the negative y -1536.
GUEST_FUNCTION(0x800a4634, fixed_atan2, (s32 y, s32 x) -> s32) {
    charge(ctx, 30);
    const s32 ax = abs32(x), ay = abs32(y);
    if (ax == 0 && ay == 0) return 0;
    s32 e;
    if (ay < ax) {
        // From 2^21 up, shifting ay left by 10 would leave the signed 32-bit range, so the divisor
        // is shifted down instead. It exceeds ay, so it cannot become 0.
        const s32 q = ay >= (1 << 21) ? guest_sdiv(ay, ax >> 10).quot : guest_sdiv(ay << 10, ax).quot;
        e = atan_table(ctx, (u32)clamp(q, 0, 1024));
    } else {
        const s32 q = ax >= (1 << 21) ? guest_sdiv(ax, ay >> 10).quot : guest_sdiv(ax << 10, ay).quot;
        e = 1024 - atan_table(ctx, (u32)clamp(q, 0, 1024));
    }
    if (x < 0) e = 2048 - e;
    if (y < 0) e = -e;
    return e;
}

// Scales t0-t2 to length 4096. For (3, 4, 0) the sum is 25, n = 26, k = 2 and m = 100; the table
// entry is about 3277, and the products shifted right by 2 are about 2457 and 3277.
GUEST_FUNCTION(0x800a1f70, vector_normalize_core, () -> s32) {
    charge(ctx, 40);
    for (int i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + i, (u32)t(ctx, i));
    gte_command(ctx, gte_sqr);
    const s32 s = mac(ctx, 0) + mac(ctx, 1) + mac(ctx, 2);
    // A zero vector stays zero (its shift and table entry would be taken
    // from before the table).
    if (s == 0) {
        set_t(ctx, 0, 0, 0);
        return s;
    }
    const u32 n = leading_bits(ctx, (u32)s) & ~1u;
    const u32 k = (31 - n) >> 1;
    const s32 m = clamp(table_index(s, n), 64, 255);
    gte_write_data(ctx, gte_ir0, (u32)(s32)inverse_sqrt_table(ctx, (u32)(m - 64)));
    // The squaring command also leaves its results in these registers, so the vector has to be
    // loaded again.
    for (int i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + i, (u32)t(ctx, i));
    gte_command(ctx, gte_gpf);
    set_t(ctx, guest_sra(mac(ctx, 0), k), guest_sra(mac(ctx, 1), k), guest_sra(mac(ctx, 2), k));
    return s;
}

// Shifts all components by the same amount, which keeps the direction, until each lies in
// -16384..16383 and the sum of squares fits 32 bits. 65536 has 15 leading bits, so it is shifted
// by 3 to 8192. The squared length returned is that of the shifted vector.
GUEST_FUNCTION(0x800a1dac, vector_normalize_prescale, () -> void) {
    charge(ctx, 20);
    u32 z = 32;
    for (int i = 0; i < 3; ++i) {
        const u32 b = leading_bits(ctx, (u32)t(ctx, i));
        if (b < z) z = b;
    }
    if (z < 18) set_t(ctx, guest_sra(t(ctx, 0), 18 - z), guest_sra(t(ctx, 1), 18 - z), guest_sra(t(ctx, 2), 18 - z));
    ctx.r[reg_a3] = ctx.ra();
    call<vector_normalize_core>(ctx);  // leaves the squared length in v0
}

GUEST_FUNCTION(0x800a1f10, vector_normalize, (long_vector in, long_vector out) -> void) {
    normalize_entry(ctx, in, out, false);
}

GUEST_FUNCTION(0x800a1f40, vector_normalize_short, (short_vector in, short_vector out) -> void) {
    normalize_entry(ctx, in, out, false);
}

GUEST_FUNCTION(0x800a1efc, vector_normalize_long_to_short, (long_vector in, short_vector out) -> void) {
    normalize_entry(ctx, in, out, false);
}

GUEST_FUNCTION(0x800a1d4c, vector_normalize_scaled, (long_vector in, long_vector out) -> u32) {
    normalize_entry(ctx, in, out, true);
    return ctx.v0();  // the squared length the core leaves
}

GUEST_FUNCTION(0x800a1d7c, vector_normalize_short_scaled, (short_vector in, short_vector out) -> u32) {
    normalize_entry(ctx, in, out, true);
    return ctx.v0();  // the squared length the core leaves
}

namespace {
// vector_angle_between's frame: both vectors normalised.
struct angle_between_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, first, 16);
    GUEST_SUBRECORD(short_vector, second, 16 + short_vector::record_size);
    using guest_record::guest_record;
};
// angles_toward_point's frame: the direction, normalised in place.
struct toward_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, direction, 16);
    using guest_record::guest_record;
};
// angles_toward_point_short's frame: both points widened to words.
struct toward_short_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, from, 16);
    GUEST_SUBRECORD(long_vector, to, 16 + long_vector::record_size);
    using guest_record::guest_record;
};
}  // namespace

// The dot product of two 4096-long vectors is the cosine times 2^24, and the shift by 12 brings it
// to the table's scale. A zero vector gives cosine 0 and so 1024.
GUEST_FUNCTION(0x800a3dcc, vector_angle_between, (short_vector a, short_vector b) -> u32) {
    charge(ctx, 30);
    guest_frame_of<angle_between_frame> frame(ctx);
    const short_vector na = frame->first(), nb = frame->second();
    call<vector_normalize_short>(ctx, a, na);
    call<vector_normalize_short>(ctx, b, nb);
    const s32 dot = na.z() * nb.z() + na.y() * nb.y() + na.x() * nb.x();
    return (u32)(s32)arccos(ctx, dot >> 12);
}

GUEST_FUNCTION(0x800a24f8, vector_cross_product, (long_vector a, long_vector b, long_vector out) -> void) {
    cross_product(ctx, a, b, out, gte_op_shifted);
}

void gte_outer_product(guest_context& ctx, const long_vector& a, const long_vector& b, const long_vector& out) {
    cross_product(ctx, a, b, out, gte_op_shifted);
}

GUEST_FUNCTION(0x800a47b4, vector_cross_product_raw, (long_vector a, long_vector b, long_vector out) -> void) {
    cross_product(ctx, a, b, out, gte_op);
}

// Reducing both angles to one turn first makes a single correction enough: 10 and 4090 give -4080,
// then 16. Exactly half a turn keeps its sign.
GUEST_FUNCTION(0x800a2030, angle_difference, (u32 a, u32 b) -> s32) {
    charge(ctx, 10);
    s32 d = (s32)(a & 0xfff) - (s32)(b & 0xfff);
    if (d > 2048) d -= 4096;
    if (d < -2048) d += 4096;
    return d;
}

GUEST_FUNCTION(0x800a206c, angle_within_arc, (u32 angle, u32 arc_start, u32 arc_end) -> guest_v0_v1) {
    const u32 a = angle & 0xfff, start = arc_start & 0xfff, end = arc_end & 0xfff;
    charge(ctx, 12);
    // The start belongs to the arc and the end does not, so equal ends make it empty. An arc from
    // 4000 to 100 passes through 0 and holds 4050 and 50, but not 100.
    const u32 inside = end >= start ? (start <= a && a < end) : (a >= start || a < end);
    return {inside, inside};
}

GUEST_FUNCTION(0x800a20b8, angle_step_toward, (u32 current, u32 target, s32 step) -> u32) {
    charge(ctx, 12);
    if (current == target) return target;
    const u32 next = (current + (u32)step) & 0xfff;
    // An overshoot shows as next lying beyond the target. From 4090 towards 10, a step of 30 gives
    // 24, inside the arc 10 to 4090, so the target is returned; a step of 10 gives 4, which is
    // kept.
    const u32 passed = step > 0 ? call<angle_within_arc>(ctx, next, target, current).v0
                                : call<angle_within_arc>(ctx, next, current, target).v0;
    return passed ? target : next;
}

GUEST_FUNCTION(0x800a2130, matrix_heading_angle, (gte_matrix m, u32 flag) -> u32) {
    charge(ctx, 10);
    s32 e = flag == 1 ? call<fixed_atan2>(ctx, (s32)m.m(6), (s32)m.m(8)) : call<fixed_atan2>(ctx, (s32)m.m(2), (s32)m.m(8));
    if (e < 0) e += 4096;
    return (u32)e;
}

// Writes the heading into y and, for a non-zero flag, the elevation into x. out is cleared before
// the points are read, so it must not overlap them. The differences are cut to 16 bits, which
// limits how far apart the points may be.
GUEST_FUNCTION(0x800a2188, angles_toward_point, (long_vector from, long_vector to, short_vector out, u32 flag) -> void) {
    charge(ctx, 60);
    out.set_xy_word(0);
    out.set_z(0);
    guest_frame_of<toward_frame> frame(ctx);
    const short_vector n = frame->direction();
    const s16 dx = (s16)(to.x() - from.x()), dz = (s16)(to.z() - from.z());
    n.set_x(dx);
    n.set_y(0);
    n.set_z(dz);
    call<vector_normalize_short>(ctx, n, n);
    const s32 nx = n.x(), nz = n.z();
    const u32 quadrant = 2 * (nx > 0) + (nz > 0);
    // phi is the angle from the z axis, 0..1024. Both forms agree; taking the arccosine of the
    // smaller component avoids the steep end of the table.
    const s32 phi = abs32(nx) >= abs32(nz) ? arccos(ctx, abs32(nz)) : (s16)(1024 - arccos(ctx, abs32(nx)));
    static const s32 base[4] = {2048, 4096, 2048, 0};
    static const s32 sign[4] = {1, -1, -1, 1};
    // Pure +x falls in quadrant 2 and gives 2048 - 1024 = 1024; pure +z falls in quadrant 1 and
    // gives 4096. With no horizontal distance phi is 1024 in quadrant 0, so y becomes 3072.
    out.set_y((s16)(base[quadrant] + sign[quadrant] * phi));
    if (flag != 0) {
        const s32 h = (s32)call<fixed_sqrt>(ctx, dx * dx + dz * dz);
        const s16 dy = (s16)(to.y() - from.y());
        n.set_x((s16)h);
        n.set_y(dy);
        n.set_z(0);
        call<vector_normalize_short>(ctx, n, n);
        const s32 n2x = n.x(), n2y = n.y();
        // When h equals dy, both components are about 2896 and theta about 512, so a positive dy
        // stores about 3584.
        const s32 theta = n2x < abs32(n2y) ? arccos(ctx, n2x) : (s16)(1024 - arccos(ctx, abs32(n2y)));
        out.set_x((s16)(n2y > 0 ? 4096 - theta : theta));
    }
}

GUEST_FUNCTION(0x800a24a4, angles_toward_point_short,
               (short_vector from, short_vector to, short_vector out, u32 flag) -> void) {
    charge(ctx, 20);
    guest_frame_of<toward_short_frame> frame(ctx);
    const long_vector lf = frame->from(), lt = frame->to();
    for (u32 i = 0; i < 3; ++i) {
        lf.set_v(i, from.v(i));
        lt.set_v(i, to.v(i));
    }
    call<angles_toward_point>(ctx, lf, lt, out, flag);
}

GUEST_FUNCTION(0x800a2560, math_stub_empty, (guest_varargs) -> void) { charge(ctx, 2); }

GUEST_FUNCTION(0x800af1bc, gte_stub_empty, (guest_varargs) -> void) { charge(ctx, 2); }

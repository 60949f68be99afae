#include "game/library/maths.h"

#include "game/library/geometry.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

namespace {
enum : int { gte_ir0 = 8, gte_ir1 = 9, gte_mac1 = 25, gte_lzcs = 30, gte_lzcr = 31 };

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
void normalize_entry(guest_context& ctx, bool scaled) {
    const In in(ctx, ctx.a0());
    const Out out(ctx, ctx.a1());
    charge(ctx, 12);
    set_t(ctx, in.v(0), in.v(1), in.v(2));
    ctx.r[scaled ? reg_a2 : reg_a3] = ctx.ra();
    if (scaled)
        call<vector_normalize_prescale>(ctx);
    else
        call<vector_normalize_core>(ctx);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (decltype(out.v(0)))t(ctx, (int)i));
}

// a x b on the coprocessor's outer product, the rotation diagonal borrowed.
void cross_product(guest_context& ctx, u32 command) {
    const long_vector a(ctx, ctx.a0()), b(ctx, ctx.a1()), out(ctx, ctx.a2());
    charge(ctx, 24);
    const u32 saved[3] = {gte_read_control(ctx, 0), gte_read_control(ctx, 2), gte_read_control(ctx, 4)};
    gte_write_control(ctx, 0, (u32)a.x());
    gte_write_control(ctx, 2, (u32)a.y());
    gte_write_control(ctx, 4, (u32)a.z());
    gte_write_data(ctx, gte_ir1 + 2, (u32)b.z());
    gte_write_data(ctx, gte_ir1, (u32)b.x());
    gte_write_data(ctx, gte_ir1 + 1, (u32)b.y());
    gte_command(ctx, command);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, mac(ctx, (int)i));
    gte_write_control(ctx, 0, saved[0]);
    gte_write_control(ctx, 2, saved[1]);
    gte_write_control(ctx, 4, saved[2]);
}
}  // namespace

GUEST_FUNCTION(0x800a1e8c, fixed_sqrt) {
    const s32 x = (s32)ctx.a0();
    charge(ctx, 16);
    const u32 z = leading_bits(ctx, (u32)x);
    // 0 (and -1) give 0; other negative values have no root and would index
    // outside the table.
    if (z == 32 || x < 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 n = z & ~1u;
    const s32 m = table_index(x, n);
    const u32 root = (u32)(s32)sqrt_table(ctx, (u32)clamp(m, 64, 255));
    ctx.v0() = guest_sll(root, (31 - n) >> 1) >> 12;
}

GUEST_FUNCTION(0x800a4634, fixed_atan2) {
    const s32 y = (s32)ctx.a0(), x = (s32)ctx.a1();
    charge(ctx, 30);
    const s32 ax = abs32(x), ay = abs32(y);
    if (ax == 0 && ay == 0) {
        ctx.v0() = 0;
        return;
    }
    s32 e;
    if (ay < ax) {
        const s32 q = ay >= (1 << 21) ? guest_sdiv(ay, ax >> 10).quot : guest_sdiv(ay << 10, ax).quot;
        e = atan_table(ctx, (u32)clamp(q, 0, 1024));
    } else {
        const s32 q = ax >= (1 << 21) ? guest_sdiv(ax, ay >> 10).quot : guest_sdiv(ax << 10, ay).quot;
        e = 1024 - atan_table(ctx, (u32)clamp(q, 0, 1024));
    }
    if (x < 0) e = 2048 - e;
    if (y < 0) e = -e;
    ctx.v0() = (u32)e;
}

GUEST_FUNCTION(0x800a1f70, vector_normalize_core) {
    charge(ctx, 40);
    for (int i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + i, (u32)t(ctx, i));
    gte_command(ctx, gte_sqr);
    const s32 s = mac(ctx, 0) + mac(ctx, 1) + mac(ctx, 2);
    ctx.v0() = (u32)s;
    // A zero vector stays zero (its shift and table entry would be taken
    // from before the table).
    if (s == 0) {
        set_t(ctx, 0, 0, 0);
        return;
    }
    const u32 n = leading_bits(ctx, (u32)s) & ~1u;
    const u32 k = (31 - n) >> 1;
    const s32 m = clamp(table_index(s, n), 64, 255);
    gte_write_data(ctx, gte_ir0, (u32)(s32)inverse_sqrt_table(ctx, (u32)(m - 64)));
    for (int i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + i, (u32)t(ctx, i));
    gte_command(ctx, gte_gpf);
    set_t(ctx, guest_sra(mac(ctx, 0), k), guest_sra(mac(ctx, 1), k), guest_sra(mac(ctx, 2), k));
}

GUEST_FUNCTION(0x800a1dac, vector_normalize_prescale) {
    charge(ctx, 20);
    u32 z = 32;
    for (int i = 0; i < 3; ++i) {
        const u32 b = leading_bits(ctx, (u32)t(ctx, i));
        if (b < z) z = b;
    }
    if (z < 18) set_t(ctx, guest_sra(t(ctx, 0), 18 - z), guest_sra(t(ctx, 1), 18 - z), guest_sra(t(ctx, 2), 18 - z));
    ctx.a3() = ctx.ra();
    call<vector_normalize_core>(ctx);
}

GUEST_FUNCTION(0x800a1f10, vector_normalize) { normalize_entry<long_vector, long_vector>(ctx, false); }

GUEST_FUNCTION(0x800a1f40, vector_normalize_short) { normalize_entry<short_vector, short_vector>(ctx, false); }

GUEST_FUNCTION(0x800a1efc, vector_normalize_long_to_short) {
    normalize_entry<long_vector, short_vector>(ctx, false);
}

GUEST_FUNCTION(0x800a1d4c, vector_normalize_scaled) { normalize_entry<long_vector, long_vector>(ctx, true); }

GUEST_FUNCTION(0x800a1d7c, vector_normalize_short_scaled) {
    normalize_entry<short_vector, short_vector>(ctx, true);
}

GUEST_FUNCTION(0x800a3dcc, vector_angle_between) {
    const u32 a = ctx.a0(), b = ctx.a1();
    charge(ctx, 30);
    guest_frame frame(ctx, 16 + 2 * short_vector::record_size);
    const short_vector na(ctx, frame.base() + 16), nb(ctx, frame.base() + 16 + short_vector::record_size);
    call<vector_normalize_short>(ctx, a, na.at);
    call<vector_normalize_short>(ctx, b, nb.at);
    const s32 dot = na.z() * nb.z() + na.y() * nb.y() + na.x() * nb.x();
    ctx.v0() = (u32)(s32)arccos(ctx, dot >> 12);
}

GUEST_FUNCTION(0x800a24f8, vector_cross_product) { cross_product(ctx, gte_op_shifted); }

GUEST_FUNCTION(0x800a47b4, vector_cross_product_raw) { cross_product(ctx, gte_op); }

GUEST_FUNCTION(0x800a2030, angle_difference) {
    charge(ctx, 10);
    s32 d = (s32)(ctx.a0() & 0xfff) - (s32)(ctx.a1() & 0xfff);
    if (d > 2048) d -= 4096;
    if (d < -2048) d += 4096;
    ctx.v0() = (u32)d;
}

GUEST_FUNCTION(0x800a206c, angle_within_arc) {
    const u32 a = ctx.a0() & 0xfff, start = ctx.a1() & 0xfff, end = ctx.a2() & 0xfff;
    charge(ctx, 12);
    const u32 inside = end >= start ? (start <= a && a < end) : (a >= start || a < end);
    ctx.v0() = inside;
    ctx.r[reg_v1] = inside;
}

GUEST_FUNCTION(0x800a20b8, angle_step_toward) {
    const u32 current = ctx.a0(), target = ctx.a1();
    const s32 step = (s32)ctx.a2();
    charge(ctx, 12);
    if (current == target) {
        ctx.v0() = target;
        return;
    }
    const u32 next = (current + (u32)step) & 0xfff;
    const u32 passed = step > 0 ? call<angle_within_arc>(ctx, next, target, current)
                                : call<angle_within_arc>(ctx, next, current, target);
    ctx.v0() = passed ? target : next;
}

GUEST_FUNCTION(0x800a2130, matrix_heading_angle) {
    const gte_matrix m(ctx, ctx.a0());
    charge(ctx, 10);
    s32 e = (s32)(ctx.a1() == 1 ? call<fixed_atan2>(ctx, (s32)m.m(6), (s32)m.m(8))
                                : call<fixed_atan2>(ctx, (s32)m.m(2), (s32)m.m(8)));
    if (e < 0) e += 4096;
    ctx.v0() = (u32)e;
}

GUEST_FUNCTION(0x800a2188, angles_toward_point) {
    const long_vector from(ctx, ctx.a0()), to(ctx, ctx.a1());
    const short_vector out(ctx, ctx.a2());
    const u32 flag = ctx.a3();
    charge(ctx, 60);
    out.set_xy_word(0);
    out.set_z(0);
    guest_frame frame(ctx, 16 + short_vector::record_size);
    const short_vector n(ctx, frame.base() + 16);
    const s16 dx = (s16)(to.x() - from.x()), dz = (s16)(to.z() - from.z());
    n.set_x(dx);
    n.set_y(0);
    n.set_z(dz);
    call<vector_normalize_short>(ctx, n.at, n.at);
    const s32 nx = n.x(), nz = n.z();
    const u32 quadrant = 2 * (nx > 0) + (nz > 0);
    const s32 phi = abs32(nx) >= abs32(nz) ? arccos(ctx, abs32(nz)) : (s16)(1024 - arccos(ctx, abs32(nx)));
    static const s32 base[4] = {2048, 4096, 2048, 0};
    static const s32 sign[4] = {1, -1, -1, 1};
    out.set_y((s16)(base[quadrant] + sign[quadrant] * phi));
    if (flag != 0) {
        const s32 h = (s32)call<fixed_sqrt>(ctx, dx * dx + dz * dz);
        const s16 dy = (s16)(to.y() - from.y());
        n.set_x((s16)h);
        n.set_y(dy);
        n.set_z(0);
        call<vector_normalize_short>(ctx, n.at, n.at);
        const s32 n2x = n.x(), n2y = n.y();
        const s32 theta = n2x < abs32(n2y) ? arccos(ctx, n2x) : (s16)(1024 - arccos(ctx, abs32(n2y)));
        out.set_x((s16)(n2y > 0 ? 4096 - theta : theta));
    }
}

GUEST_FUNCTION(0x800a24a4, angles_toward_point_short) {
    const short_vector from(ctx, ctx.a0()), to(ctx, ctx.a1());
    const u32 out = ctx.a2(), flag = ctx.a3();
    charge(ctx, 20);
    guest_frame frame(ctx, 16 + 2 * long_vector::record_size);
    const long_vector lf(ctx, frame.base() + 16), lt(ctx, frame.base() + 16 + long_vector::record_size);
    for (u32 i = 0; i < 3; ++i) {
        lf.set_v(i, from.v(i));
        lt.set_v(i, to.v(i));
    }
    call<angles_toward_point>(ctx, lf.at, lt.at, out, flag);
}

GUEST_FUNCTION(0x800a2560, math_stub_empty) { charge(ctx, 2); }

GUEST_FUNCTION(0x800af1bc, gte_stub_empty) { charge(ctx, 2); }

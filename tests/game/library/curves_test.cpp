/*
 * Checks the guest's fixed-point curve routines against host formulas in 64 bits, and its GTE, fog
 * and light setup against expected register and record values. Curve parameters and weights are in
 * 4096ths. For the path tests, points are written as halfwords at one guest address, the routine
 * picks a segment and a local parameter from t, and the result is read back at a second address.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/library/interrupts.h"
#include "game/records/light_record.h"
#include "runtime/core/gte.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
constexpr u32 table_at = 0x80170000, out_at = 0x80171000;

// The Catmull-Rom weights in 64 bits.
std::array<s64, 4> cr(s64 u) {
    // The order of products and shifts fixes the rounding, so simplifying the algebra can change
    // the last digit. At u = 2048, h = 1024, c = 512, e = 1024, f = 256 and g = 768, giving
    // weights -256, 2304, 2304 and -256, which add up to 4096.
    const s64 h = u >> 1, c = (u * u) >> 13, e = (u * u) >> 12, f = (u * e) >> 13, g = ((u * e) >> 12) + f;
    return {e - f - h, g - 2 * e - c + 4096, 2 * e + h - g, f - c};
}
s32 cr_value(s64 u, const s32 p[4]) {
    const auto w = cr(u);
    return (s32)((w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3] * p[3]) >> 12);
}
}  // namespace

TEST(curves, one_segment_curves) {
    fresh_machine m;
    auto& c = m.ctx;
    c.sp() = 0x801ff000;
    const s32 p[4] = {-3000, 7000, 12000, 500};
    for (s32 t : {0, 1, 1000, 2048, 4095, 4096}) {
        const s64 b = 4096 - t;
        // Each weight is cut to 4096ths before it meets its point, and the sum is shifted once
        // more. At t = 1 the weights are 4094, 1 and 0, adding up to 4095, so an exact formula
        // would not match.
        const s32 quad = (s32)((((b * b) >> 12) * p[0] + ((2 * t * b) >> 12) * p[1] + (((s64)t * t) >> 12) * p[2]) >> 12);
        EXPECT_EQ((s32)call<bezier_quadratic>(c, p[0], p[1], p[2], t), quad) << t;
        const s64 dd = (b * b) >> 12, g = ((s64)t * t) >> 12;
        const s32 cubic = (s32)((((b * dd) >> 12) * p[0] + ((3 * t * dd) >> 12) * p[1] + ((3 * g * b) >> 12) * p[2] +
                                 ((t * g) >> 12) * p[3]) >> 12);
        EXPECT_EQ((s32)call<bezier_cubic>(c, p[0], p[1], p[2], p[3], t), cubic) << t;
        const s64 hc = ((s64)t * t) >> 12, hg = (t * hc) >> 12;
        // Here p[0] and p[3] are the end values, while p[1] and p[2] are the tangents at the start
        // and the end.
        const s32 hermite = (s32)(((2 * hg - 3 * hc + 4096) * p[0] + (hg - 2 * hc + t) * p[1] + (hg - hc) * p[2] +
                                   (3 * hc - 2 * hg) * p[3]) >> 12);
        EXPECT_EQ((s32)call<hermite_cubic>(c, p[0], p[1], p[2], p[3], t), hermite) << t;
        EXPECT_EQ((s32)call<catmull_rom>(c, p[0], p[1], p[2], p[3], t), cr_value(t, p)) << t;
    }
    EXPECT_EQ((s32)call<bezier_quadratic>(c, p[0], p[1], p[2], 0), p[0]);
    EXPECT_EQ((s32)call<bezier_quadratic>(c, p[0], p[1], p[2], 4096), p[2]);
    EXPECT_EQ((s32)call<bezier_cubic>(c, p[0], p[1], p[2], p[3], 4096), p[3]);
    EXPECT_EQ((s32)call<hermite_cubic>(c, p[0], p[1], p[2], p[3], 0), p[0]);
    EXPECT_EQ((s32)call<hermite_cubic>(c, p[0], p[1], p[2], p[3], 4096), p[3]);
    EXPECT_EQ(call<catmull_rom>(c, 0, 4096, 8192, 12288, 2048), 6144u);
}

TEST(curves, paths_pick_their_segment_and_components) {
    fresh_machine m;
    auto& c = m.ctx;
    c.sp() = 0x801ff000;
    const s32 points[6] = {0, 1000, 3000, 2000, 5000, 7000};
    for (u32 k = 0; k < 6; ++k) guest_write16(c, table_at + 2 * k, (u16)points[k]);
    struct case_ {
        s32 t, segment, u;
    };
    // Six points: three segments of 1365, the last one 1366 long.
    const case_ cases[] = {{0, 0, 0}, {1365, 1, 0}, {2729, 1, 4092}, {2730, 2, 0}, {4095, 2, 4093}, {4096, 2, 4096}};
    for (auto k : cases) {
        call<spline_path_catmull_rom>(c, table_at, out_at, 6, k.t, 1);
        EXPECT_EQ((s16)guest_read16(c, out_at), cr_value(k.u, points + k.segment)) << k.t;
        // The cardinal spline with K = 2048 is the same curve, rounded per term.
        call<spline_path_catmull_rom_ex>(c, table_at, out_at, 6, 2048, k.t, 1);
        EXPECT_NEAR((s16)guest_read16(c, out_at), cr_value(k.u, points + k.segment), 3) << k.t;
    }
    // One segment: t = 4096 gives P2.
    call<spline_path_catmull_rom>(c, table_at, out_at, 4, 4096, 1);
    EXPECT_EQ((s16)guest_read16(c, out_at), 3000);

    // Three components in short_vector points; the spare halfwords are not read.
    for (u32 k = 0; k < 5; ++k) {
        short_vector v(c, table_at + 8 * k);
        v.set_x((s16)(100 * k));
        v.set_y((s16)(-50 * k));
        v.set_z((s16)(k * k * 10));
        v.set_spare(0x7fff);
    }
    guest_write16(c, out_at + 6, 0x1234);
    call<spline_path_catmull_rom>(c, table_at, out_at, 5, 3000, 3);
    // Five points make two segments of 2048, so t = 3000 lies in the second at u = 952 * 4096 /
    // 2048 = 1904, which uses points 1 to 4.
    const s32 u = (s32)(((3000 - 2048) << 12) / 2048);
    const s32 xs[4] = {100, 200, 300, 400}, ys[4] = {-50, -100, -150, -200}, zs[4] = {10, 40, 90, 160};
    EXPECT_EQ((s16)guest_read16(c, out_at), cr_value(u, xs));
    EXPECT_EQ((s16)guest_read16(c, out_at + 2), cr_value(u, ys));
    EXPECT_EQ((s16)guest_read16(c, out_at + 4), cr_value(u, zs));
    EXPECT_EQ(guest_read16(c, out_at + 6), 0x1234);  // three values written, no more

    // B-spline: equal points give that value back; d = 0 writes nothing.
    for (u32 k = 0; k < 4; ++k) guest_write16(c, table_at + 2 * k, 600);
    call<spline_path_bspline>(c, table_at, out_at, 4, 0, 1);
    EXPECT_EQ((s16)guest_read16(c, out_at), 600);
    for (u32 k = 0; k < 4; ++k) guest_write16(c, table_at + 2 * k, (u16)(k * 1200));
    call<spline_path_bspline>(c, table_at, out_at, 4, 2048, 1);
    {
        const s64 uu = 2048, u2 = (uu * uu) >> 12, u3 = (u2 * uu) >> 12;
        // The weights are in sixths and add up to 6 * 4096 for any u, hence the division by 6
        // below. Here they are 512, 11776, 11776 and 512, giving 1800, halfway between 1200 and
        // 2400.
        const s64 w[4] = {4096 - 3 * uu + 3 * u2 - u3, 16384 - 6 * u2 + 3 * u3, 4096 + 3 * uu + 3 * u2 - 3 * u3, u3};
        const s64 sum = w[0] * 0 + w[1] * 1200 + w[2] * 2400 + w[3] * 3600;
        EXPECT_EQ((s16)guest_read16(c, out_at), (s32)((sum / 6) >> 12));
    }
    guest_write16(c, out_at, 0x4444);
    call<spline_path_bspline>(c, table_at, out_at, 4, 100, 0);
    EXPECT_EQ(guest_read16(c, out_at), 0x4444);

    // Too few points: the division by zero reaches the break and goes on.
    call<spline_path_catmull_rom>(c, table_at, out_at, 3, 100, 1);
    EXPECT_NE(m.read_file("qel.log").find("break at 800a2af8"), std::string::npos);
}

TEST(gte_setup, start_values_fog_range_and_light_constants) {
    fresh_machine m;
    seed_maths_tables(m.ctx);
    auto& c = m.ctx;
    c.sp() = 0x801ff000;
    auto& patch = stub_at<firmware_exception_patch>();
    gte_write_control(c, 0, 0x12345678);
    c.ra() = 0x80012340;
    c.cop0[cop0_sr] = 0x401;
    call<gte_init>(c);
    EXPECT_EQ(patch.calls.size(), 1u);
    EXPECT_EQ(gte_init_saved_ra(c), 0x80012340u);
    // Bit 30 of the status register enables coprocessor 2, the GTE; the bits already set must
    // stay.
    EXPECT_EQ(c.cop0[cop0_sr], 0x40000401u);
    const s32 want[7] = {0, 0, 1000, -4194, 0x1400000, 341, 256};  // OFX, OFY, H, DQA, DQB, ZSF3, ZSF4
    for (int r = 24; r <= 30; ++r) EXPECT_EQ((s32)gte_read_control(c, r), want[r - 24]) << r;
    EXPECT_EQ(gte_read_control(c, 0), 0x12345678u);  // the rotation keeps what it held

    struct case_ {
        s32 start, end, h, dqa, dqb;
    };
    // The expected DQA is -(start * end / range) * 256 / H, held to 16 signed bits: 1000 to 1100
    // gives -11000 * 256 / 1000 = -2816, while 100 to 300 gives -38400, held at -32768. With H =
    // 0, the R3000 leaves a quotient of 1 for a negative dividend.
    const case_ cases[] = {{1000, 1099, 1000, 1, 2},          // range 99: nothing written
                           {1000, 1100, 1000, -2816, 184549376},
                           {100, 300, 1, -32768, ((300 << 12) / 200) << 12},
                           {-1000, 1000, 1, 32767, ((1000 << 12) / 2000) << 12},  // 128000 held at 32767
                           {1000, 2000, 0, 1, ((2000 << 12) / 1000) << 12}};  // H = 0: the break's quotient
    for (auto k : cases) {
        gte_write_control(c, 27, 1);
        gte_write_control(c, 28, 2);
        call<gte_set_fog_range>(c, k.start, k.end, k.h);
        EXPECT_EQ((s32)gte_read_control(c, 27), k.dqa) << k.end;
        EXPECT_EQ((s32)gte_read_control(c, 28), k.dqb) << k.end;
    }
    EXPECT_NE(m.read_file("qel.log").find("break at 800af364"), std::string::npos);

    const u32 light_at = 0x80170000;
    const light_record l(c, light_at);
    const auto cosine = [&](u32 entry) { return (s32)(s16)(sine_cosine_table(c, entry) >> 16); };
    struct light_case {
        s32 kind, angle;
        u32 entry;
    };
    // Kind 2 halves the angle toward zero and wraps it into 4096 entries: -1025 gives -512, which
    // is entry 3584. The kind 5 row expects entry 1024, a quarter turn with cosine 0, not one
    // derived from its angle of 100.
    const light_case lights[] = {{2, 1024, 512}, {2, -1025, 3584}, {5, 100, 1024}};
    for (auto k : lights) {
        l.set_kind(k.kind);
        // The angle arrives zero-extended, so the routine has to take its low 16 bits as signed:
        // -1025 is passed as 64511, and halving that unsigned would wrap to entry 3583.
        call<attenuation_cone_init>(c, light_at, 0xabc, 100, (u32)-300, (u32)(u16)k.angle);
        EXPECT_EQ(l.anchor(), 0xabcu);
        EXPECT_EQ(l.near_squared(), 10000);
        EXPECT_EQ(l.far_squared(), 90000);
        EXPECT_EQ(l.distance_falloff(), 16777216 / 80000);
        EXPECT_EQ(l.cone_cosine(), cosine(k.entry)) << k.angle;
        EXPECT_EQ(l.cone_falloff(), 16777216 / (4096 - cosine(k.entry)));
    }
    EXPECT_EQ(l.cone_falloff(), 4096);
    // Equal distances make the divisor 0, and the R3000 leaves a quotient of -1 for a positive
    // dividend.
    call<attenuation_cone_init>(c, light_at, 0, 50, 50, 0);
    EXPECT_EQ(l.distance_falloff(), -1);
}

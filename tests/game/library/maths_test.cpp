/*
 * Runs the maths routines on a fresh simulated machine and compares what they leave in guest
 * memory and registers with expected values worked out on the host. The reference square root and
 * normaliser read the same guest tables as the seeding fills, so a test that uses them must seed
 * the tables first; the match can then be exact, and separate tolerance checks compare the results
 * with true mathematics. Vectors travel through a few fixed scratch addresses that the tests write
 * before a call and read after it. Angles count 4096 units to a full turn, and unit vectors have
 * length 4096.
 */
#include <gtest/gtest.h>

#include <array>

#include "runtime/core/gte.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/support/fresh_machine.h"

namespace {
// The scratch vectors lie 0x20 bytes apart, so three words written to one cannot reach the next.
constexpr u32 va = 0x80170100, vb = 0x80170120, vc = 0x80170140, ma = 0x80170200;

// __builtin_clz is undefined for zero, so zero gets its own answer of 32.
u32 leading(u32 v) { return v == 0 ? 32 : (u32)__builtin_clz(v); }

// The table algorithm of the square root and the normaliser in host arithmetic.
s32 ref_sqrt(guest_context& ctx, s32 x) {
    if (x == 0) return 0;
    // The count is made even so that the scaling is a power of four, whose root is a whole shift.
    // It brings x to a value m of 64 to 255, which is why the table index is m - 64.
    const u32 n = leading((u32)x) & ~1u;
    const s32 m = n < 24 ? x >> (24 - n) : x << (n - 24);
    // For x = 4, n is 28, m is 64 and the entry is 4096; shifted left by 1 and right by 12 it
    // gives 2.
    return (s32)(((u32)(s32)sqrt_table(ctx, (u32)m - 64) << ((31 - n) >> 1)) >> 12);
}
std::array<s32, 3> ref_normalize(guest_context& ctx, s64 x, s64 y, s64 z) {
    const s64 s = x * x + y * y + z * z;
    if (s == 0) return {0, 0, 0};
    // Only the low 32 bits of the sum are counted, so callers must keep the squared length within
    // 32 bits.
    const u32 n = leading((u32)s) & ~1u, k = (31 - n) >> 1;
    const s32 m = n < 24 ? (s32)(s >> (24 - n)) : (s32)(s << (n - 24));
    const s64 t = inverse_sqrt_table(ctx, (u32)(m - 64));
    // The right shift rounds negative components down: for (-3, 4, 0) t is 3277 and k is 2, so
    // -9831 >> 2 gives -2458, not -2457.
    return {(s32)((t * x) >> k), (s32)((t * y) >> k), (s32)((t * z) >> k)};
}
void set_long(guest_context& ctx, u32 at, s32 x, s32 y, s32 z) {
    const long_vector v(ctx, at);
    v.set_x(x);
    v.set_y(y);
    v.set_z(z);
}
void set_short(guest_context& ctx, u32 at, s32 x, s32 y, s32 z) {
    const short_vector v(ctx, at);
    v.set_x((s16)x);
    v.set_y((s16)y);
    v.set_z((s16)z);
}
std::array<s32, 3> long_of(guest_context& ctx, u32 at) {
    const long_vector v(ctx, at);
    return {v.x(), v.y(), v.z()};
}
std::array<s32, 3> short_of(guest_context& ctx, u32 at) {
    const short_vector v(ctx, at);
    return {v.x(), v.y(), v.z()};
}
}  // namespace

TEST(maths, square_root_and_arctangent) {
    fresh_machine m;
    seed_maths_tables(m.ctx);
    auto& c = m.ctx;
    EXPECT_EQ(call<fixed_sqrt>(c, 0), 0u);
    EXPECT_EQ(call<fixed_sqrt>(c, 1), 1u);
    EXPECT_EQ(call<fixed_sqrt>(c, 4), 2u);
    // The register still holds the count for 4 from the call just above, so no other root may be
    // taken in between.
    EXPECT_EQ(gte_read_data(c, 31), 29u);  // LZCR of the last value
    test_lcg g;
    for (int i = 0; i < 200; ++i) {
        // A shift of 1 to 31 clears the sign bit and spreads the inputs over small and large
        // magnitudes.
        const s32 x = (s32)(g.next() >> (g.next() % 31 + 1));
        const s32 root = (s32)call<fixed_sqrt>(c, x);
        EXPECT_EQ(root, ref_sqrt(c, x)) << x;
        EXPECT_NEAR(root, std::sqrt((double)x), std::sqrt((double)x) * 0.01 + 1) << x;
    }
    EXPECT_EQ(call<fixed_sqrt>(c, (u32)-1), 0u);
    EXPECT_EQ(call<fixed_sqrt>(c, 0x80000000u), 0u);  // no root: nothing read outside the table

    struct case_ {
        s32 y, x, want;
    };
    const s32 at1 = atan_table(c, 512);  // q = 512
    // Each row is y, x and the angle. A tiny negative y beside a large negative x gives -2048,
    // while y = 0 gives +2048. The rows shifted by 22 would overflow 32 bits if y were simply
    // multiplied by 1024 to form the ratio.
    const case_ cases[] = {{0, 0, 0},      {0, 1, 0},         {1, 0, 1024},         {0, -1, 2048},
                           {-1, 0, -1024}, {0, -5, 2048},     {-1, -5000, -2048},   {1, 2, at1},
                           {-2, 1, -(1024 - at1)},             {3 << 22, 6 << 22, at1},
                           {5 << 22, -(10 << 22), 2048 - at1}, {7, 7, 1024 - atan_table(c, 1024)}};
    for (auto k : cases) EXPECT_EQ((s32)call<fixed_atan2>(c, k.y, k.x), k.want) << k.y << "," << k.x;
    EXPECT_EQ(at1, 302);

    const gte_matrix mx(c, ma);
    mx.set_m(2, 100);   // m02
    mx.set_m(6, -100);  // m20
    mx.set_m(8, -100);  // m22
    EXPECT_EQ(call<matrix_heading_angle>(c, ma, 1), 2560u);  // -1536 turned positive
    EXPECT_EQ(call<matrix_heading_angle>(c, ma, 0), 1536u);
}

TEST(maths, angle_arithmetic) {
    fresh_machine m;
    auto& c = m.ctx;
    // Half a turn either way stays; one unit more wraps: the result lies in -2048..2048.
    const s32 differences[][3] = {{0, 2048, -2048}, {2048, 0, 2048}, {10, 4090, 16}, {4090, 10, -16}, {5000, 904, 0},
                                  {0, 2049, 2047}, {2049, 0, -2047}};
    for (auto d : differences) EXPECT_EQ((s32)call<angle_difference>(c, d[0], d[1]), d[2]);
    // Each row is angle, start, end and answer. Both ends belong to the arc, a start above the end
    // means the arc passes through zero, and an angle beyond a full turn is reduced first.
    const u32 arcs[][4] = {{4000, 3900, 100, 1}, {100, 100, 200, 1}, {200, 100, 200, 0}, {50, 3900, 100, 1},
                           {3000, 3900, 100, 0}, {4096 + 150, 100, 200, 1}};
    for (auto a : arcs) {
        EXPECT_EQ(call<angle_within_arc>(c, a[0], a[1], a[2]).v0, a[3]) << a[0];
        EXPECT_EQ(c.r[reg_v1], a[3]);
    }
    // Each row is current angle, target, step and result. A step of 0 jumps to the target, and a
    // step past the target stops on it: from 4000 to 100 is 196 units through zero, so 50 gives
    // 4050 but 200 gives 100.
    const s32 steps[][4] = {{100, 200, 150, 200}, {100, 200, 50, 150}, {100, 200, 0, 200}, {200, 100, -50, 150},
                            {4000, 100, 50, 4050}, {4000, 100, 200, 100}, {7, 7, 30, 7}};
    for (auto s : steps) EXPECT_EQ((s32)call<angle_step_toward>(c, s[0], s[1], s[2]), s[3]) << s[0] << "," << s[2];
}

// Every entry normalises with the table algorithm; a zero vector stays zero
// without reading before the table.
TEST(maths, normalising_and_cross_products) {
    fresh_machine m;
    seed_maths_tables(m.ctx);
    auto& c = m.ctx;
    c.sp() = 0x801ff000;
    test_lcg g;
    for (int i = 0; i < 50; ++i) {
        // Components up to 20000 keep the sum of squares at or below 1,200,000,000, which fits a
        // signed word, and also fit the halfword vectors.
        const s32 x = g.in(-20000, 20000), y = g.in(-20000, 20000), z = g.in(-20000, 20000);
        const auto want = ref_normalize(c, x, y, z);
        set_long(c, va, x, y, z);
        c.ra() = 0x80123450;
        call<vector_normalize>(c, va, vb);
        EXPECT_EQ(long_of(c, vb), want);
        // Besides the vector, the routine returns the squared length in v0 and leaves both pointer
        // registers as they were.
        EXPECT_EQ(c.v0(), (u32)(x * x + y * y + z * z));
        EXPECT_EQ(c.a0(), va);
        EXPECT_EQ(c.a1(), vb);
        call<vector_normalize_long_to_short>(c, va, vc);
        EXPECT_EQ(short_of(c, vc), want);
        set_short(c, va, x, y, z);
        call<vector_normalize_short>(c, va, va);  // in place
        EXPECT_EQ(short_of(c, va), want);
        const double length = std::sqrt((double)want[0] * want[0] + (double)want[1] * want[1] + (double)want[2] * want[2]);
        EXPECT_NEAR(length, 4096, 41);  // the tables' precision
        // The scaled entries shift large components down first.
        set_long(c, va, x << 12, y << 12, z);
        const u32 z0 = std::min({leading((u32)std::abs(x << 12)), leading((u32)std::abs(y << 12)), leading((u32)std::abs(z))});
        // The shift leaves the largest magnitude below 16384, so three squares fit a word. With x
        // = 20000 the shifted value 81,920,000 has 5 leading zeros, so it moves down by 13 to
        // 10000.
        const u32 shift = z0 < 18 ? 18 - z0 : 0;
        call<vector_normalize_scaled>(c, va, vb);
        EXPECT_EQ(long_of(c, vb), ref_normalize(c, (x << 12) >> shift, (y << 12) >> shift, z >> shift)) << i;
    }
    // Its square would be 2^60; the shift of 17 makes it 8192, which normalises to exactly 4096.
    set_long(c, va, 0x40000000, 0, 0);
    call<vector_normalize_scaled>(c, va, vb);
    EXPECT_EQ(long_of(c, vb), (std::array<s32, 3>{4096, 0, 0}));
    set_short(c, va, -3, 4, 0);
    call<vector_normalize_short_scaled>(c, va, vb);
    EXPECT_EQ(short_of(c, vb), ref_normalize(c, -3, 4, 0));

    // A zero vector through every entry.
    set_long(c, va, 0, 0, 0);
    // The nines make an output that was never written show up as a failure.
    set_long(c, vb, 9, 9, 9);
    call<vector_normalize>(c, va, vb);
    EXPECT_EQ(long_of(c, vb), (std::array<s32, 3>{0, 0, 0}));
    EXPECT_EQ(c.v0(), 0u);
    for (auto f : {&vector_normalize_long_to_short::entry, &vector_normalize_scaled::entry}) {
        set_short(c, vb, 9, 9, 9);
        set_long(c, vb, 9, 9, 9);
        c.a0() = va;
        c.a1() = vb;
        f(c);
        EXPECT_EQ(short_of(c, vb), (std::array<s32, 3>{0, 0, 0}));
    }
    set_short(c, va, 0, 0, 0);
    set_short(c, vb, 9, 9, 9);
    call<vector_normalize_short_scaled>(c, va, vb);
    EXPECT_EQ(short_of(c, vb), (std::array<s32, 3>{0, 0, 0}));

    // Angle between: perpendicular and opposite directions.
    set_short(c, va, 100, 0, 0);
    set_short(c, vb, 0, 0, 300);
    // The table is indexed by cosine + 4096, so entry 4096 is a right angle (1024) and entry 0 is
    // half a turn (2048).
    EXPECT_EQ(call<vector_angle_between>(c, va, vb), (u32)arccos_table(c, 4096));
    set_short(c, vb, -7, 0, 0);
    EXPECT_EQ(call<vector_angle_between>(c, va, vb), (u32)arccos_table(c, 0));
    EXPECT_EQ(c.sp(), 0x801ff000u);

    // Cross products against 64-bit arithmetic; the rotation is given back.
    for (int i = 0; i < 4; ++i) gte_write_control(c, i, 0x11112222u * (u32)(i + 1));
    gte_write_control(c, 4, 0x1234);
    u32 rotation[5];
    // The expected values are read back rather than copied from the writes, so the comparison does
    // not depend on how a register stores a word.
    for (int i = 0; i < 5; ++i) rotation[i] = gte_read_control(c, i);
    for (int i = 0; i < 30; ++i) {
        const s64 a[3] = {g.in(-32768, 32767), g.in(-32768, 32767), g.in(-32768, 32767)};
        const s64 b[3] = {g.in(-32768, 32767), g.in(-32768, 32767), g.in(-32768, 32767)};
        // With halfword inputs the difference of two products stays within 2,147,450,880 either
        // way, so narrowing it to a signed word loses nothing.
        const s64 raw[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        set_long(c, va, (s32)a[0], (s32)a[1], (s32)a[2]);
        set_long(c, vb, (s32)b[0], (s32)b[1], (s32)b[2]);
        call<vector_cross_product>(c, va, vb, vc);
        EXPECT_EQ(long_of(c, vc), (std::array<s32, 3>{(s32)(raw[0] >> 12), (s32)(raw[1] >> 12), (s32)(raw[2] >> 12)}));
        call<vector_cross_product_raw>(c, va, vb, vc);
        EXPECT_EQ(long_of(c, vc), (std::array<s32, 3>{(s32)raw[0], (s32)raw[1], (s32)raw[2]}));
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gte_read_control(c, i), rotation[i]);
}

TEST(maths, angles_toward_a_point) {
    fresh_machine m;
    seed_maths_tables(m.ctx);
    auto& c = m.ctx;
    c.sp() = 0x801ff000;
    const u32 out = vc;
    const short_vector o(c, out);
    const s32 acos0 = arccos_table(c, 4096);  // arccos(0): 1024 with these tables
    struct case_ {
        s32 dx, dy, dz;
        u32 flag;
        s32 yaw, pitch;
    };
    // Yaw runs from +z towards +x, so equal positive dx and dz give 512. A pitch of -1 is a
    // marker: the loop works out the expected value itself.
    const case_ cases[] = {
        {0, 0, 5000, 0, 4096 - (1024 - acos0), 0},   // straight along +z: 4096, not 0
        {0, 300, 0, 1, 2048 + acos0, 4096 - acos0},  // same x and z: straight up
        {1000, 0, 1000, 0, 512, 0},                  // quadrant 3: phi
        {1000, 0, -1000, 0, 2048 - 512, 0},          // quadrant 2
        {-1000, 0, -1000, 0, 2048 + 512, 0},         // quadrant 0
        {-1000, 0, 1000, 0, 4096 - 512, 0},          // quadrant 1
        {0, 1000, 1000, 1, 4096, -1},                // up 45 degrees
        {0, -1000, 1000, 1, 4096, -1},               // down 45 degrees
        {70000, 0, 65536 + 100, 0, 0, 0},            // low 16 bits: (4464, 100)
        {1000, 0, 1000, 1, 512, 0},                  // level: a pitch of 0, not 4096
        {2, 0, 8192, 0, 0, 0},                       // x of 1 after normalising: quadrant 3
    };
    for (auto k : cases) {
        set_long(c, va, 10, 20, 30);
        set_long(c, vb, 10 + k.dx, 20 + k.dy, 30 + k.dz);
        // The output is filled with junk first: z must come back as 0, while the spare halfword
        // must keep its value.
        o.set_xy_word(0x55555555);
        o.set_z(0x55);
        o.set_spare(0x7777);
        call<angles_toward_point>(c, va, vb, out, k.flag);
        s32 yaw = k.yaw;
        if (k.dx == 70000) {
            // The normalised (4464, 0, 100) lies in quadrant 3, nearer x than z.
            const auto n = ref_normalize(c, 4464, 0, 100);
            // Yaw is measured from +z, so its cosine is the z component, the smaller of the two
            // here.
            yaw = arccos_table(c, (u32)(n[2] + 4096));
        }
        if (k.dx == 2) {
            // (1, 0, 4096) once normalised: still quadrant 3 (x > 0), nearer z than x.
            const auto n = ref_normalize(c, 2, 0, 8192);
            ASSERT_EQ(n[0], 1);
            // That entry rounds to 1024, so the yaw is 0, whereas an x of exactly 0 gives 4096 in
            // the first case.
            yaw = (s16)(1024 - arccos_table(c, 4096 + 1));
        }
        EXPECT_EQ(o.y(), (s16)yaw) << k.dx << "," << k.dz;
        s32 pitch = k.pitch;
        if (pitch < 0) {
            // (horizontal distance, dy) normalised with the table algorithm.
            const auto n = ref_normalize(c, ref_sqrt(c, k.dx * k.dx + k.dz * k.dz), k.dy, 0);
            // The angle is taken from the smaller component, through the arccosine directly or as
            // its complement to 1024.
            const s32 theta = n[0] < std::abs(n[1]) ? arccos_table(c, (u32)(n[0] + 4096))
                                                    : (s16)(1024 - arccos_table(c, (u32)(std::abs(n[1]) + 4096)));
            // Upward pitches count back from a full turn: 45 degrees up is near 4096 - 512 = 3584,
            // and 45 degrees down is near 512.
            pitch = n[1] > 0 ? 4096 - theta : theta;
            EXPECT_NEAR(pitch, k.dy > 0 ? 3584 : 512, 4);
        }
        EXPECT_EQ(o.x(), pitch) << k.dy;
        EXPECT_EQ(o.z(), 0);
        EXPECT_EQ(o.spare(), 0x7777);
    }
    set_short(c, va, 0, 0, 0);
    set_short(c, vb, -1000, 0, 1000);
    o.set_y(0);
    call<angles_toward_point_short>(c, va, vb, out, 0);
    EXPECT_EQ(o.y(), 4096 - 512);
    EXPECT_EQ(c.sp(), 0x801ff000u);
    // These two have no result to compare; the calls only have to return.
    call<math_stub_empty>(c);
    call<gte_stub_empty>(c);
}

/*
 * Runs guest matrix and vector routines on a fresh machine and compares what they leave in guest
 * memory with values worked out on the host. Elements are signed halfwords in which 4096 stands
 * for one. Tests write operands at a few shared guest addresses, run a routine, read the nine
 * elements back and check side effects too: the spare halfword, the translation and the GTE
 * rotation registers. Because routines overwrite those shared addresses, operands are put back
 * between calls and the order of checks matters. The rotation tests also need the maths tables
 * seeded before the first lookup.
 */
#include <gtest/gtest.h>

#include <array>

#include "runtime/core/gte.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/support/fresh_machine.h"

namespace {
// Matrices lie 64 bytes apart and vectors 32. va and vb are viewed both as short and as long
// vectors, so a write through one view destroys what the other held.
constexpr u32 ma = 0x80170000, mb = 0x80170040, mc = 0x80170080, va = 0x80170100, vb = 0x80170120;

using m3 = std::array<s32, 9>;

// Hands over the nine elements and nothing else; a test that cares about the spare halfword or the
// translation sets them itself. Values must fit in 16 bits, since the cast drops the rest.
void put(guest_context& ctx, u32 at, const m3& e) {
    const gte_matrix m(ctx, at);
    for (u32 i = 0; i < 9; ++i) m.set_m(i, (s16)e[i]);
}
m3 get(guest_context& ctx, u32 at) {
    const gte_matrix m(ctx, at);
    m3 e;
    for (u32 i = 0; i < 9; ++i) e[i] = m.m(i);
    return e;
}
// With the default range a product element is at most 3 * 4096 * 4096 >> 12 = 12288 and never
// clamps. With 32767 the sum can reach 786384, far past a halfword.
m3 random_matrix(test_lcg& g, s32 range = 4096) {
    m3 e;
    for (auto& v : e) v = g.in(-range, range);
    return e;
}
// Control registers 0 to 4 hold the GTE rotation matrix, two elements to a word with the ninth
// alone in the last.
std::array<u32, 5> rotation_registers(guest_context& ctx) {
    std::array<u32, 5> r;
    for (int i = 0; i < 5; ++i) r[(u32)i] = gte_read_control(ctx, i);
    return r;
}
// Gives what the rotation registers should read once the matrix at this address is loaded. The
// fifth word's upper half is replaced by the sign of the ninth element, so the spare halfword
// cannot cause a mismatch.
std::array<u32, 5> words_of(guest_context& ctx, u32 at) {
    std::array<u32, 5> r;
    for (u32 i = 0; i < 5; ++i) r[i] = gte_matrix(ctx, at).rotation_word(i);
    r[4] = (u32)(s32)(s16)r[4];  // RT33 reads back sign-extended
    return r;
}
struct sc {
    s32 s, c;
};
// Indexes by magnitude and negates the sine, which is odd; the cosine is even and stays. The table
// word has the sine in its low half and the cosine in its high half. For example, -1024 reads
// entry 1024 and returns its sine negated, and 70000 reads entry 368.
sc lookup(guest_context& ctx, s32 a) {  // the signed lookup
    const u32 w = sine_cosine_table(ctx, (u32)std::abs(a) & 0xfff);
    return {a < 0 ? -(s32)(s16)w : (s16)w, (s16)(w >> 16)};
}
void set_angles(guest_context& ctx, u32 at, s16 x, s16 y, s16 z) {
    short_vector v(ctx, at);
    v.set_x(x);
    v.set_y(y);
    v.set_z(z);
}
}  // namespace

TEST(geometry, rotations_from_angles_match_the_reference) {
    fresh_machine m;
    seed_maths_tables(m.ctx);
    auto& c = m.ctx;

    // Axis rotations: masked lookup, all five words written.
    for (s32 angle : {0, 512, 1000, 3000, -1024, 4096 + 77}) {
        // Here the angle itself is masked, not its magnitude: -1024 reads entry 3072, where
        // lookup() would read entry 1024 and negate the sine.
        const u32 w = sine_cosine_table(c, (u32)angle & 0xfff);
        const s32 s = (s16)w, co = (s16)(w >> 16);
        // A nonzero marker, so that the zero found below proves the routine wrote the halfword.
        gte_matrix(c, ma).set_spare(0x5555);
        call<rotation_about_x>(c, angle, ma);
        EXPECT_EQ(get(c, ma), (m3{4096, 0, 0, 0, co, (s16)-s, 0, s, co})) << angle;
        EXPECT_EQ(gte_matrix(c, ma).spare(), 0);
        call<rotation_about_y>(c, angle, ma);
        EXPECT_EQ(get(c, ma), (m3{co, 0, s, 0, 4096, 0, (s16)-s, 0, co})) << angle;
        call<rotation_about_z>(c, angle, ma);
        EXPECT_EQ(get(c, ma), (m3{co, (s16)-s, 0, s, co, 0, 0, 0, 4096})) << angle;
    }

    const s16 cases[][3] = {{0, 0, 0}, {300, -700, 1500}, {-1024, 2048, -4096}, {4000, 123, -3210}, {-1, 1, 2047}};
    for (auto a : cases) {
        set_angles(c, va, a[0], a[1], a[2]);
        // The routines taking three angles follow the signed lookup, unlike the axis rotations
        // above.
        const sc x = lookup(c, a[0]), y = lookup(c, a[1]), z = lookup(c, a[2]);
        const s32 sx = x.s, cx = x.c, sy = y.s, cy = y.c, sz = z.s, cz = z.c;
        const auto P = ref_p;
        // The rightmost letter is the rotation applied first to a column vector. The nesting of P
        // matters: each product is brought back to the 4096 scale and loses low bits, so
        // regrouping the factors can change the last bit.
        const m3 zyx = {P(cz, cy), P(cz, P(sx, sy)) - P(cx, sz), P(cz, P(cx, sy)) + P(sx, sz),
                        P(sz, cy), P(sz, P(sx, sy)) + P(cx, cz), P(sz, P(cx, sy)) - P(sx, cz),
                        -sy,       P(sx, cy),                    P(cx, cy)};
        const m3 yxz = {P(cy, cz) + P(sz, P(sy, sx)), P(cz, P(sy, sx)) - P(cy, sz), P(sy, cx),
                        P(sz, cx),                    P(cz, cx),                    -sx,
                        P(sz, P(cy, sx)) - P(sy, cz), P(sy, sz) + P(cz, P(cy, sx)), P(cy, cx)};
        const m3 xyz = {P(cz, cy),                    -P(sz, cy),                    sy,
                        P(cz, P(sx, sy)) + P(cx, sz), P(cx, cz) - P(sz, P(sx, sy)), -P(sx, cy),
                        P(sx, sz) - P(cz, P(cx, sy)), P(sz, P(cx, sy)) + P(sx, cz), P(cx, cy)};
        // The same rotation as xyz, but with signs taken before the shift. The two can differ by
        // one: a product of 1 negated first gives -1 >> 12 = -1, while negating after the shift
        // gives 0.
        const s32 S = P(-sy, cz), S2 = P(sz, -sy);
        const m3 cpu = {P(cz, cy),                   (s32)((-(s64)cy * sz) >> 12), sy,
                        P(cx, sz) - P(sx, S),        P(cx, cz) + P(sx, S2),        (s32)((-(s64)cy * sx) >> 12),
                        P(cx, S) + P(sx, sz),        P(sx, cz) - P(cx, S2),        P(cx, cy)};

        // Markers that have to survive the four calls below; they are checked once, at the end of
        // the pass.
        gte_matrix(c, ma).set_spare(0x1234);
        gte_matrix(c, ma).set_t(1, -77);
        for (int i = 0; i < 5; ++i) gte_write_control(c, i, 0x01010101u * (u32)(i + 1));
        // Read back instead of reusing the written words, because the fifth register returns a
        // sign-extended halfword: 0x05050505 comes back as 0x0505.
        const auto rotation = rotation_registers(c);
        EXPECT_EQ(call<rotation_from_angles>(c, va, ma).at, ma);
        EXPECT_EQ(get(c, ma), zyx) << a[0] << "," << a[1] << "," << a[2];
        call<rotation_from_angles_yxz>(c, va, ma);
        EXPECT_EQ(get(c, ma), yxz);
        call<rotation_from_angles_xyz>(c, va, ma);
        EXPECT_EQ(get(c, ma), xyz);
        // The last GPF: IR0 = cx times (sz, cz, cy); the rotation untouched.
        EXPECT_EQ((s32)gte_read_data(c, 8), cx);
        // Register 27 is MAC3, the third product. Both data registers hold leftovers of the xyz
        // call, so these checks must come before another routine uses the GTE.
        EXPECT_EQ((s32)gte_read_data(c, 27), P(cx, cy));
        EXPECT_EQ(rotation_registers(c), rotation);
        // The expected matrix comes from the angles alone; the xyz result still in ma plays no
        // part.
        call<matrix_apply_angles>(c, va, ma);
        EXPECT_EQ(get(c, ma), cpu);
        EXPECT_EQ(gte_matrix(c, ma).spare(), 0x1234);
        EXPECT_EQ(gte_matrix(c, ma).t(1), -77);
    }
    set_angles(c, va, 0, 0, 0);
    call<rotation_from_angles>(c, va, ma);
    EXPECT_EQ(get(c, ma), (m3{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
    // A negative angle reads the entry of its magnitude; -4096 is 0.
    EXPECT_EQ(lookup(c, -1024).s, -4096);
    set_angles(c, va, -4096, 0, 0);
    call<rotation_from_angles>(c, va, ma);
    EXPECT_EQ(get(c, ma), (m3{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
}

TEST(geometry, turns_products_and_vectors_match_the_reference) {
    fresh_machine m;
    seed_maths_tables(m.ctx);
    auto& c = m.ctx;
    test_lcg g;

    for (s32 angle : {100, -100, 2048, -3000, 70000}) {
        const m3 before = random_matrix(g);
        const sc a = lookup(c, angle);
        // A turn about y leaves the middle row alone and one about z the last row, so both start
        // as copies. The new rows are computed from the untouched original because each of the two
        // mixes the same pair of old rows.
        m3 y = before, z = before;
        for (u32 j = 0; j < 3; ++j) {
            // The products are added before the single shift. Shifting each first would lose
            // carries: 2048 + 2048 gives 1, but 0 + 0 if shifted apart.
            y[j] = (s16)((a.c * before[j] + a.s * before[6 + j]) >> 12);
            y[6 + j] = (s16)((a.c * before[6 + j] - a.s * before[j]) >> 12);
            z[j] = (s16)((a.c * before[j] - a.s * before[3 + j]) >> 12);
            z[3 + j] = (s16)((a.s * before[j] + a.c * before[3 + j]) >> 12);
        }
        put(c, ma, before);
        EXPECT_EQ(call<matrix_apply_rotation_y>(c, angle, ma).at, ma);
        EXPECT_EQ(get(c, ma), y) << angle;
        put(c, ma, before);
        call<matrix_apply_rotation_z>(c, angle, ma);
        EXPECT_EQ(get(c, ma), z) << angle;
    }

    // Products: clamped per element, B read whole first, the spare halfword
    // takes the sign of r22; the rotation registers keep A.
    const auto product = [](const m3& a, const m3& b) {
        m3 r;
        for (u32 i = 0; i < 3; ++i)
            for (u32 k = 0; k < 3; ++k)
                r[3 * i + k] = ref_ir((s64)a[3 * i] * b[k] + (s64)a[3 * i + 1] * b[3 + k] + (s64)a[3 * i + 2] * b[6 + k]);
        return r;
    };
    // The first three rounds stay below the clamp; the last three use the full range to reach it.
    for (int n = 0; n < 6; ++n) {
        const m3 a = random_matrix(g, n < 3 ? 4096 : 32767), b = random_matrix(g, n < 3 ? 4096 : 32767);
        const m3 want = product(a, b);
        const u16 spare = want[8] < 0 ? 0xffff : 0;
        put(c, ma, a);
        put(c, mb, b);
        EXPECT_EQ(call<matrix_multiply_to>(c, ma, mb, mc).at, mc);
        EXPECT_EQ(get(c, mc), want);
        EXPECT_EQ(gte_matrix(c, mc).spare(), spare);
        // Must be compared while ma still holds A, since matrix_multiply below writes its product
        // there.
        EXPECT_EQ(rotation_registers(c), words_of(c, ma));
        EXPECT_EQ(call<matrix_premultiply>(c, ma, mb).at, mb);
        EXPECT_EQ(get(c, mb), want);
        // The premultiply replaced B with the product, so B is restored before the next form.
        put(c, mb, b);
        EXPECT_EQ(call<matrix_multiply>(c, ma, mb).at, ma);
        EXPECT_EQ(get(c, ma), want);
        put(c, ma, a);
        call<matrix_multiply>(c, ma, ma);  // A = A A
        EXPECT_EQ(get(c, ma), product(a, a));
    }
    // The first element sums to 65534 and clamps to 32767; the last is -4096, so the spare
    // halfword becomes 0xffff.
    put(c, ma, {32767, 32767, 0, 0, 4096, 0, 0, 0, -4096});
    put(c, mb, {4096, 0, 0, 4096, 4096, 0, 0, 0, 4096});
    call<matrix_multiply_to>(c, ma, mb, mc);
    EXPECT_EQ(gte_matrix(c, mc).m(0), 32767);
    EXPECT_EQ(gte_matrix(c, mc).m(8), -4096);
    EXPECT_EQ(gte_matrix(c, mc).spare(), 0xffff);

    // Matrix times short vector (clamped) and times long vector (exact, wrapping).
    for (int n = 0; n < 8; ++n) {
        const m3 a = random_matrix(g, 32767);
        put(c, ma, a);
        const s32 v[3] = {g.in(-32768, 32767), g.in(-32768, 32767), g.in(-32768, 32767)};
        const short_vector sv(c, va);
        for (u32 i = 0; i < 3; ++i) sv.set_v(i, (s16)v[i]);
        sv.set_spare(0x7777);
        std::array<s32, 3> want_ir, want_long, want_t;
        // Two components near 2^30 push the shifted sum beyond 32 bits, up to about 2^34, so the
        // expected value keeps the low 32 bits. The small third one brings in small negative
        // values, with -1 guaranteed in the first round.
        const s32 lv[3] = {g.in(-(1 << 30) + 1, (1 << 30) - 1), g.in(-(1 << 30) + 1, (1 << 30) - 1), n == 0 ? -1 : g.in(-5, 5)};
        for (u32 r = 0; r < 3; ++r) {
            want_ir[r] = ref_ir((s64)a[3 * r] * v[0] + (s64)a[3 * r + 1] * v[1] + (s64)a[3 * r + 2] * v[2]);
            want_long[r] = (s32)(u32)(((s64)a[3 * r] * lv[0] + (s64)a[3 * r + 1] * lv[1] + (s64)a[3 * r + 2] * lv[2]) >> 12);
            // Takes column r where the lines above take row r, which is the product with the
            // transpose.
            want_t[r] = (s32)(u32)(((s64)a[r] * lv[0] + (s64)a[3 + r] * lv[1] + (s64)a[6 + r] * lv[2]) >> 12);
        }
        const short_vector so(c, vb);
        // Differs from the source's 0x7777, so a routine that copied the fourth halfword across
        // would be caught.
        so.set_spare(0x4444);
        EXPECT_EQ(call<matrix_apply_short>(c, ma, va, vb).at, vb);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(so.v(i), want_ir[i]);
        EXPECT_EQ(so.spare(), 0x4444);
        const long_vector lo(c, vb);
        call<matrix_apply_short_to_long>(c, ma, va, vb);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(lo.v(i), want_ir[i]);
        put(c, mb, random_matrix(g));
        // Loading and applying are separate here: the apply call gets no matrix address and relies
        // on the rotation registers.
        call<gte_load_rotation>(c, ma);
        call<gte_apply_rotation_short>(c, va, vb);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(lo.v(i), want_ir[i]);
        const long_vector li(c, va);
        // Overwrites the short vector at va, so the short-vector checks have to be finished by
        // now.
        for (u32 i = 0; i < 3; ++i) li.set_v(i, lv[i]);
        call<matrix_apply_long>(c, ma, va, vb);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(lo.v(i), want_long[i]) << n;
        EXPECT_EQ(rotation_registers(c), words_of(c, ma));
        call<matrix_apply_transposed_long>(c, ma, va, vb);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(lo.v(i), want_t[i]) << n;
    }
    // The identity keeps -1: both parts of the split carry the sign.
    put(c, ma, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096});
    long_vector(c, va).set_x(-1);
    long_vector(c, va).set_y(0);
    long_vector(c, va).set_z(0);
    call<matrix_apply_long>(c, ma, va, vb);
    EXPECT_EQ(long_vector(c, vb).x(), -1);
}

TEST(geometry, transposes_composition_and_orientation) {
    fresh_machine m;
    seed_maths_tables(m.ctx);
    auto& c = m.ctx;
    test_lcg g;
    const m3 a = random_matrix(g, 32767);
    const m3 at = {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
    for (bool copy : {false, true}) {
        put(c, ma, a);
        gte_matrix(c, ma).set_spare(0x2222);
        gte_matrix(c, ma).set_t(0, 99);
        // Source and destination are the same matrix, so an element stored before its mirror is
        // read would be lost. The translation and spare halfword must stay.
        EXPECT_EQ((copy ? call<matrix_transpose_copy>(c, ma, ma) : call<matrix_transpose>(c, ma, ma)).at, ma);
        EXPECT_EQ(get(c, ma), at);
        EXPECT_EQ(gte_matrix(c, ma).spare(), 0x2222);
        EXPECT_EQ(gte_matrix(c, ma).t(0), 99);
    }
    put(c, ma, a);
    call<gte_load_rotation_transposed>(c, ma);
    put(c, mb, at);
    gte_matrix(c, mb).set_spare(0);
    // Loading A transposed must leave the same registers as loading the transpose written out in
    // mb.
    EXPECT_EQ(rotation_registers(c), words_of(c, mb));

    // The composed view: C O clamped per element, C (O.t - C.t) with each
    // difference taken modulo 65536.
    const m3 cam = random_matrix(g), obj = random_matrix(g);
    put(c, ma, cam);
    put(c, mb, obj);
    // The second difference is 12 + 40000 = 40012, which wraps to -25524 as a signed halfword; the
    // third, -305, fits.
    const s32 ct[3] = {1000, -40000, 5}, ot[3] = {41000, 12, -300};
    for (u32 i = 0; i < 3; ++i) {
        gte_matrix(c, ma).set_t(i, ct[i]);
        gte_matrix(c, mb).set_t(i, ot[i]);
    }
    composed_view_matrix(c).set_spare(0x3333);
    call<view_matrix_compose>(c, ma, mb);
    const gte_matrix r = composed_view_matrix(c);
    for (u32 i = 0; i < 3; ++i) {
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(r.at_rc(i, k),
                      ref_ir((s64)cam[3 * i] * obj[k] + (s64)cam[3 * i + 1] * obj[3 + k] + (s64)cam[3 * i + 2] * obj[6 + k]));
        s64 sum = 0;
        for (u32 j = 0; j < 3; ++j) sum += (s64)cam[3 * i + j] * (s16)(ot[j] - ct[j]);
        // The translation is kept in words, so it goes through ref_shift and not the halfword
        // clamp used for the elements above.
        EXPECT_EQ(r.t(i), ref_shift(sum));
    }
    EXPECT_EQ((s16)(ot[0] - ct[0]), -25536);
    EXPECT_EQ(r.spare(), 0x3333);
    // The registers are left with the camera's rotation, not the composed one.
    EXPECT_EQ(rotation_registers(c), words_of(c, ma));

    // Looking along +z with up = -y.
    put(c, ma, random_matrix(g));
    // The translation is the viewing position, here the origin, so the target itself is the
    // direction.
    for (u32 i = 0; i < 3; ++i) gte_matrix(c, ma).set_t(i, 0);
    const long_vector target(c, va), up(c, vb);
    target.set_x(0);
    target.set_y(0);
    target.set_z(4096);
    up.set_x(0);
    up.set_y(-4096);
    up.set_z(0);
    const auto rotation = rotation_registers(c);
    // A known stack pointer, checked after the call to show that the routine gives back what it
    // takes.
    m.ctx.sp() = 0x801ff000;
    call<matrix_look_at>(c, ma, va, vb);
    // The rows are right, up and forward: forward is +z, the second row equals the given up
    // vector, and the first is their cross product, -y by +z = -x.
    EXPECT_EQ(get(c, ma), (m3{-4096, 0, 0, 0, -4096, 0, 0, 0, 4096}));
    EXPECT_EQ(rotation_registers(c), rotation);
    EXPECT_EQ(m.ctx.sp(), 0x801ff000u);
    // The target at the matrix's own position: everything zero.
    target.set_z(0);
    call<matrix_look_at>(c, ma, va, vb);
    // With a zero forward row, any cross product with it is zero too; the caller gets a matrix
    // that flattens points to the origin, not an error.
    EXPECT_EQ(get(c, ma), (m3{0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(geometry, rotate_translate_gives_the_full_or_the_saturated_result) {
    // No tables are seeded, because the matrix is given directly and no angle is looked up.
    fresh_machine f;
    guest_context& c = f.ctx;
    constexpr u32 at = 0x80100000;
    const gte_matrix m(c, at);
    // A half-turn about y scaled by two: x and z turn over and double.
    const s16 rotation[9] = {-8192, 0, 0, 0, 4096, 0, 0, 0, -8192};
    for (u32 i = 0; i < 9; ++i) m.set_m(i, rotation[i]);
    m.set_t(0, 100);
    m.set_t(1, -200);
    m.set_t(2, 40000);
    struct point_case {
        s16 x, y, z;
        std::array<s32, 3> full, saturated;
    };
    // First point: x = -20 + 100 = 80, y = 20 - 200 = -180, z = -60 + 40000 = 39940, which
    // saturates to 32767. In the second, x = 60000 + 100 saturates, while z = -60000 + 40000 =
    // -20000 fits and is the same in both forms.
    const point_case cases[] = {
        {10, 20, 30, {80, -180, 39940}, {80, -180, 32767}},
        {-30000, 5, 30000, {60100, -195, -20000}, {32767, -195, -20000}},
    };
    for (const point_case& p : cases) {
        // The last argument selects the form: false keeps the full sums, true clamps them to a
        // signed halfword.
        const gte_point_result full = gte_rotate_translate(c, m, p.x, p.y, p.z, false);
        const gte_point_result sat = gte_rotate_translate(c, m, p.x, p.y, p.z, true);
        EXPECT_EQ((std::array<s32, 3>{full.v[0], full.v[1], full.v[2]}), p.full) << p.x;
        EXPECT_EQ((std::array<s32, 3>{sat.v[0], sat.v[1], sat.v[2]}), p.saturated) << p.x;
    }
}

// Quaternions: the transposed matrix convention, the Hamilton product, the
// slerp's branches and the matrix conversion's axis choice.
#include <gtest/gtest.h>

#include <cmath>

#include "game/declarations/main/models/models.h"
#include "game/records/quaternion.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/library/maths_test_util.h"

namespace {
// Runs the quaternion routines on guest memory and compares them with reference arithmetic done on
// the host. Values are fixed point with 4096 as 1.0, and fields are in the order w, x, y, z. Each
// test makes its own quat_bench, whose constructor fills the lookup tables before the first call,
// then writes inputs at the fixed addresses, calls a routine and reads the result back. Random
// inputs are checked within a tolerance, while hand-picked ones must match exactly because they
// pin down a branch or a rounding.
constexpr u32 p_at = 0x80140000, q_at = 0x80140010, out_at = 0x80140020, m_at = 0x80140040, angles_at = 0x80140080;

struct quat_bench : game_machine {
    quat_bench() {
        seed_maths_tables(ctx);
        // Stores 1, 2, 0: the axis that follows x, y and z in cyclic order.
        for (u32 i = 0; i < 3; ++i) guest_write16(ctx, 0x800f0508 + 2 * i, (u16)((i + 1) % 3));  // axis successors
    }
    void put(u32 at, s32 w, s32 x, s32 y, s32 z) {
        const quaternion q(ctx, at);
        q.set_q(0, (s16)w), q.set_q(1, (s16)x), q.set_q(2, (s16)y), q.set_q(3, (s16)z);
    }
    std::array<s32, 4> get(u32 at) {
        const quaternion q(ctx, at);
        return {q.q(0), q.q(1), q.q(2), q.q(3)};
    }
    // Elements come back row by row, so index 1 is row 0, column 1, and index 3 is its mirror
    // across the diagonal.
    std::array<s32, 9> matrix(u32 at) {
        std::array<s32, 9> m;
        for (u32 i = 0; i < 9; ++i) m[i] = gte_matrix(ctx, at).m(i);
        return m;
    }
    void set_matrix(u32 at, std::array<s32, 9> m) {
        for (u32 i = 0; i < 9; ++i) gte_matrix(ctx, at).set_m(i, (s16)m[i]);
    }
};

// Unit quaternions spread over the sphere (w of both signs).
std::array<s32, 4> unit(test_lcg& r) {
    double v[4], n = 0;
    // Draws the four fields and sums their squares in the same pass; the division by the root of
    // that sum below brings the length to 1.0. Rounding each field then leaves the length slightly
    // off 4096.
    for (double& c : v) c = r.in(-1000, 1000), n += c * c;
    std::array<s32, 4> q;
    for (u32 i = 0; i < 4; ++i) q[i] = table_round(4096 * v[i] / std::sqrt(n));
    return q;
}
}  // namespace

TEST(quaternions, matrix_is_the_transposed_rotation) {
    quat_bench b;
    b.put(p_at, 4096, 0, 0, 0);
    call<quaternion_to_matrix>(b.ctx, p_at, m_at);
    EXPECT_EQ(b.matrix(m_at), (std::array<s32, 9>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
    b.put(p_at, 2896, 0, 0, 2896);  // 90 degrees about z
    call<quaternion_to_matrix>(b.ctx, p_at, m_at);
    // 2896 is 4096 * sin 45 degrees. 2 * 2896 * 2896 >> 12 = 4095, so the diagonal is 4096 - 4095
    // = 1 rather than 0. The negative element is -4095 and not -4096, which shows that the product
    // is floored before it is subtracted.
    EXPECT_EQ(b.matrix(m_at), (std::array<s32, 9>{1, 4095, 0, -4095, 1, 0, 0, 0, 4096}));
    // Against the transposed textbook matrix, within the flooring of each product.
    test_lcg r;
    for (int n = 0; n < 50; ++n) {
        const auto q = unit(r);
        b.put(p_at, q[0], q[1], q[2], q[3]);
        call<quaternion_to_matrix>(b.ctx, p_at, m_at);
        const double w = q[0] / 4096.0, x = q[1] / 4096.0, y = q[2] / 4096.0, z = q[3] / 4096.0;
        const double t[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
                             2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                             2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
        const auto m = b.matrix(m_at);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(m[i], 4096 * t[i], 4) << "element " << i;
        // And back: the same rotation of either sign, within the table square root's precision.
        call<matrix_to_quaternion>(b.ctx, m_at, q_at);
        const auto back = b.get(q_at);
        // q and -q are the same rotation, and the conversion may return either. A negative dot
        // product means it returned the opposite one, so the fields are flipped before they are
        // compared.
        const s32 sign = (back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3]) < 0 ? -1 : 1;
        for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(sign * back[i], q[i], 24) << "field " << i;
    }
}

TEST(quaternions, multiply_is_hamilton_and_may_write_over_an_input) {
    quat_bench b;
    test_lcg r;
    for (int n = 0; n < 40; ++n) {
        const auto p = unit(r), q = unit(r);
        b.put(p_at, p[0], p[1], p[2], p[3]);
        b.put(q_at, q[0], q[1], q[2], q[3]);
        call<quaternion_multiply>(b.ctx, p_at, q_at, out_at);
        const auto o = b.get(out_at);
        // Reference product in w, x, y, z order. Two factors with 12 fraction bits give 24, hence
        // the shift by 12 in the comparison; the margin of 1 leaves room for a different order of
        // flooring.
        const s64 h[4] = {(s64)p[0] * q[0] - (s64)p[1] * q[1] - (s64)p[2] * q[2] - (s64)p[3] * q[3],
                          (s64)p[0] * q[1] + (s64)p[1] * q[0] + (s64)p[2] * q[3] - (s64)p[3] * q[2],
                          (s64)p[0] * q[2] - (s64)p[1] * q[3] + (s64)p[2] * q[0] + (s64)p[3] * q[1],
                          (s64)p[0] * q[3] + (s64)p[1] * q[2] - (s64)p[2] * q[1] + (s64)p[3] * q[0]};
        for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(o[i], h[i] >> 12, 1) << "field " << i;
        // The result must equal the one written to a separate address, so the routine has to read
        // every input field it needs before it stores over them. p is put back before the same
        // check on q, as this call has replaced it.
        call<quaternion_multiply>(b.ctx, p_at, q_at, p_at);  // into p
        EXPECT_EQ(b.get(p_at), o);
        b.put(p_at, p[0], p[1], p[2], p[3]);
        call<quaternion_multiply>(b.ctx, p_at, q_at, q_at);  // into q
        EXPECT_EQ(b.get(q_at), o);
    }
}

TEST(quaternions, from_angles_multiplies_only_for_non_zero_angles) {
    quat_bench b;
    // The stub forwards to the real body, so results stay genuine while the calls are counted.
    auto& multiply = stub_at<quaternion_multiply>([](guest_context& c) { quaternion_multiply::body(c); });
    const auto angles = [&](s16 x, s16 y, s16 z) {
        guest_write16(b.ctx, angles_at, (u16)x), guest_write16(b.ctx, angles_at + 2, (u16)y);
        guest_write16(b.ctx, angles_at + 4, (u16)z);
        // Clears the count so that each run is measured alone.
        multiply.calls.clear();
        call<quaternion_from_angles>(b.ctx, angles_at, out_at);
        return b.get(out_at);
    };
    EXPECT_EQ(angles(0, 0, 0), (std::array<s32, 4>{4096, 0, 0, 0}));
    EXPECT_EQ(multiply.calls.size(), 0u);
    // A full turn is 4096, so 1024 is 90 degrees and the half angle is 45: both cosine and sine
    // are 2896. The x factor is multiplied onto the identity, which costs one call.
    EXPECT_EQ(angles(1024, 0, 0), (std::array<s32, 4>{2896, 2896, 0, 0}));  // 90 degrees about x
    EXPECT_EQ(multiply.calls.size(), 1u);
    EXPECT_EQ(angles(0, 0, 2048), (std::array<s32, 4>{0, 0, 0, 4096}));
    // A z angle alone needs no multiply: it supplies the starting quaternion directly. Only
    // non-zero y and x angles add a call each, which is why all three together make two.
    EXPECT_EQ(multiply.calls.size(), 0u);
    // All three: qz (x) qy (x) qx.
    const auto o = angles(512, -1024, 300);
    EXPECT_EQ(multiply.calls.size(), 2u);
    const double pi = 3.14159265358979323846;
    // Quaternion of a turn about one axis (1 = x, 2 = y, 3 = z). The factor is pi / 4096, not 2 *
    // pi / 4096, because a quaternion holds half the angle.
    const auto half = [&](s32 a, int axis) {
        std::array<double, 4> q{std::cos(a * pi / 4096), 0, 0, 0};
        q[axis] = std::sin(a * pi / 4096);
        return q;
    };
    const auto mul = [](std::array<double, 4> p, std::array<double, 4> q) {
        return std::array<double, 4>{p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
                                     p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
                                     p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
                                     p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
    };
    const auto e = mul(mul(half(300, 3), half(-1024, 2)), half(512, 1));
    for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(o[i], 4096 * e[i], 3) << "field " << i;
}

TEST(quaternions, slerp_edges) {
    quat_bench b;
    struct row {
        const char* what;
        std::array<s32, 4> p, q;
        u32 t;
        bool same_address;
        std::array<s32, 4> expected;
    };
    // c = 4094 with the spherical branch: theta from the arccosine table.
    const s32 th = arccos_table(b.ctx, 4094 + 4096);
    const s32 s_th = table_sine(b.ctx, (u32)th);
    // One lookup gives both values for the angle t * theta, here half of theta: sine in the low
    // halfword, cosine in the high one.
    const u32 w = sine_cosine_table(b.ctx, (u32)((th * 2048) >> 12));
    // Weights of the spherical blend: kb = sin(t * theta) / sin(theta), and ka = cos(t * theta) -
    // kb * cos(theta), which equals sin((1 - t) * theta) / sin(theta). The steps are kept in
    // integers, with the same flooring, so that the row can demand an exact match.
    const s32 kb = ((s32)(s16)(w & 0xffff) << 12) / s_th, ka = (s16)(w >> 16) - ((kb * 4094) >> 12);
    const std::array<s32, 4> spherical{(ka * 4096 + kb * 4094) >> 12, (kb * 181) >> 12, 0, 0};
    const row rows[] = {
        {"t = 0 copies p", {4096, 0, 0, 0}, {0, 4096, 0, 0}, 0, false, {4096, 0, 0, 0}},
        {"one address copies p for any t", {2896, 0, 2896, 0}, {}, 3000, true, {2896, 0, 2896, 0}},
        {"p against -p is p", {2896, 0, 2896, 0}, {-2896, 0, -2896, 0}, 1234, false, {2896, 0, 2896, 0}},
        {"c = 4096 blends linearly", {4096, 0, 0, 0}, {4096, 0, 0, 0}, 2048, false, {4096, 0, 0, 0}},
        {"c = 4095 blends linearly", {4096, 0, 0, 0}, {4095, 90, 0, 0}, 2048, false, {4095, 45, 0, 0}},
        {"c = 4094 is spherical", {4096, 0, 0, 0}, {4094, 181, 0, 0}, 2048, false, spherical},
        // dot = -1 floors to c = -1: the q side is negated (c = 1).
        {"dot -1 takes the shorter arc", {1, 4096, 0, 0}, {-1, 0, 4096, 0}, 2048, false, {1, 2896, -2896, 0}},
    };
    // The linear row at c = 4095 shows the flooring: w is (4096 + 4095) / 2 = 4095.5, stored as
    // 4095, and x is 90 / 2 = 45. In the last row both weights are about 2896, so w becomes (2896
    // + 2896) >> 12 = 1.
    for (const row& r : rows) {
        b.put(p_at, r.p[0], r.p[1], r.p[2], r.p[3]);
        b.put(q_at, r.q[0], r.q[1], r.q[2], r.q[3]);
        call<quaternion_slerp>(b.ctx, p_at, r.same_address ? p_at : q_at, out_at, r.t);
        EXPECT_EQ(b.get(out_at), r.expected) << r.what;
    }
    // p against -p gives exactly p at every factor.
    for (u32 t : {1u, 2048u, 4095u, 4096u}) {
        b.put(p_at, 3784, 1567, 0, 0);
        b.put(q_at, -3784, -1567, 0, 0);
        call<quaternion_slerp>(b.ctx, p_at, q_at, out_at, t);
        // Holds even at t = 4096, where an unflipped blend would end on -p: the dot product is
        // negative, so q is negated and both ends are the same.
        EXPECT_EQ(b.get(out_at), (std::array<s32, 4>{3784, 1567, 0, 0})) << t;
    }
}

TEST(quaternions, matrix_to_quaternion_axis_choice_and_zero_root) {
    quat_bench b;
    // Trace <= 0, m00 = m11 > m22: the tie keeps axis x, whose field gets r / 2.
    b.set_matrix(m_at, {-100, 500, 0, 500, -100, 0, 0, 0, -3000});
    call<matrix_to_quaternion>(b.ctx, m_at, out_at);
    auto o = b.get(out_at);
    // The root is taken of 1 + m00 - m11 - m22, here 7096, which is four times the square of x.
    // Half of the root is therefore the x field.
    const s32 r = (s32)call<fixed_sqrt>(b.ctx, (-100 + 100 + 3000 + 4096) << 12);
    // 0x800000 is 0.5 with 24 fraction bits, so f is 1 / (2r) with 12. The y field is f times m01
    // + m10 = 1000; z and w come from elements that are 0.
    const s32 f = 0x800000 / r;
    EXPECT_EQ(o, (std::array<s32, 4>{0, r >> 1, (f * 1000) >> 12, 0}));
    // 180 degrees about z: axis z is the largest diagonal element.
    b.set_matrix(m_at, {-4096, 0, 0, 0, -4096, 0, 0, 0, 4096});
    call<matrix_to_quaternion>(b.ctx, m_at, out_at);
    EXPECT_EQ(b.get(out_at), (std::array<s32, 4>{0, 0, 0, 4096}));
    // A square root of 0 divides by zero with the processor's quotient (-1).
    stub_at<fixed_sqrt>(0);
    // The trace is positive here, so w is half of the root, 0. With a quotient of -1, z is (200 +
    // 200) * -1 >> 12, which floors to -1. This case comes last because the stub replaces the
    // square root that the earlier ones need.
    b.set_matrix(m_at, {4096, 200, 0, -200, 4096, 0, 0, 0, 4096});
    call<matrix_to_quaternion>(b.ctx, m_at, out_at);
    EXPECT_EQ(b.get(out_at), (std::array<s32, 4>{0, 0, 0, (-400) >> 12}));
}

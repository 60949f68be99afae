// The jointed machine's joint step and arm solution through the rows of
// tovak4d, tovak4e and ti: one table of joint steps, the matrix chain against
// an integer reference of the coprocessor, and the arm solution's reach cases
// read from the square roots it asks for.
#include "tests/game/overlays/jointed_machine/jointed_machine_fixture.h"

using namespace jointed_machine_test;

namespace {

const machine_image* const all[] = {&in_4d, &in_4e, &in_ti};

}  // namespace

TEST(joint_transform, steps_a_joint_toward_its_target_within_its_limits) {
    struct row {
        const char* what;
        u32 joint;
        s16 angle, velocity;
        u32 target;
        s16 lo, hi, acc, speed;
        s16 want_angle, want_velocity;
        u32 want_started;
    } rows[] = {
        {"starts from rest", 1, 0, 0, 500, -2048, 2047, 16, 160, 1, 16, 1},
        {"keeps accelerating", 1, 0, 32, 500, -2048, 2047, 16, 160, 3, 48, 0},
        {"at the maximum speed", 2, 0, 150, 500, -2048, 2047, 16, 160, 10, 160, 0},
        {"reaches the target", 1, 100, 160, 105, -2048, 2047, 16, 160, 105, 0, 0},
        {"already there", 3, 40, 50, 40, -2048, 2047, 16, 160, 40, 0, 0},
        {"past the maximum", 1, 295, 160, 1000, -2048, 300, 16, 160, 300, 0, 0},
        {"below the minimum", 2, -295, -160, (u32)-1000, -300, 2047, 16, 160, -300, 0, 0},
        {"wrong-sign velocity", 1, 200, 64, 0, -2048, 2047, 16, 160, 199, -16, 1},
        // The smallest wrong-sign velocity on each side is dropped as well.
        {"wrong-sign velocity of 1", 1, 200, 1, 0, -2048, 2047, 16, 160, 199, -16, 1},
        {"wrong-sign velocity of -1", 1, 0, -1, 500, -2048, 2047, 16, 160, 1, 16, 1},
        {"0x900 is -1792", 1, -1790, 0, 0x900, -2048, 2047, 16, 160, -1791, -16, 1},
        {"only the low 12 bits", 1, 0, 0, 0x7000 | 100, -2048, 2047, 32, 160, 2, 32, 1},
        {"the base joint", 0, 10, 0, 20, -2048, 2047, 16, 160, 11, 16, 1},
        {"the tool joint", 4, 10, 0, (u32)-20, -2048, 2047, 16, 160, 9, -16, 1},
    };
    for (const machine_image* image : all) {
        for (const row& r : rows) {
            machine_fixture h(*image);
            h.bound();
            const jointed_machine_state s = h.state();
            h.limits(0, r.joint, r.lo, r.hi, r.acc, r.speed);
            s.set_angle(r.joint, r.angle);
            s.set_velocity(r.joint, r.velocity);
            for (u32 k = 0; k < 5; ++k) s.set_started(k, 7);
            h.transform(r.joint, r.target);
            EXPECT_EQ(s.angle(r.joint), r.want_angle) << image->name << ": " << r.what;
            EXPECT_EQ(s.velocity(r.joint), r.want_velocity) << image->name << ": " << r.what;
            for (u32 k = 0; k < 5; ++k)
                EXPECT_EQ(s.started(k), k == r.joint ? r.want_started : 7u) << image->name << ": " << r.what << " " << k;
        }
    }
}

TEST(joint_transform, records_the_tool_error_before_its_step) {
    machine_fixture h(in_ti);
    h.bound();
    h.state().set_angle(4, 10);
    h.state().set_joint4_error(99);
    h.transform(4, 4);
    EXPECT_EQ(h.state().joint4_error(), 6);
    h.transform(1, 4);  // other joints leave it
    EXPECT_EQ(h.state().joint4_error(), 6);
}

// Child = parent then local, as the coprocessor computes it: rotation
// elements (sum >> 12) saturated to s16, translation (t 4096 + sum) >> 12.
TEST(joint_transform, chains_each_link_onto_its_parent_matrix) {
    for (const machine_image* image : {&in_4d, &in_ti}) {
        for (const u32 joint : {1u, 4u}) {
            machine_fixture h(*image);
            h.bound();
            const jointed_machine_state s = h.state();
            const gte_matrix parent(h.ctx, s.world_matrix(joint - 1));
            // A scaled parent, so that some products saturate.
            const s16 p[9] = {20000, -3000, 1200, 2500, 3900, -800, -16000, 700, 30000};
            for (u32 k = 0; k < 9; ++k) parent.set_m(k, p[k]);
            parent.set_t(0, 123456), parent.set_t(1, -65432), parent.set_t(2, 777);
            h.limit(0, joint - 1).set_link_length(700);
            s.set_angle(joint, 300);
            s.set_velocity(joint, 0);
            h.transform(joint, 300);
            // The local matrix: about z for a link, about y (angle + a quarter turn) for the tool.
            const u32 a = joint == 4 ? 300 + 0x400 : 300;
            const s32 sn = table_sine(h.ctx, a), cs = table_cosine(h.ctx, a);
            const s32 l[9] = {cs, -sn, 0, sn, cs, 0, 0, 0, 4096};
            const s32 ly[9] = {cs, 0, sn, 0, 4096, 0, -sn, 0, cs};
            const s32* local = joint == 4 ? ly : l;
            const gte_matrix child(h.ctx, s.world_matrix(joint));
            for (u32 i = 0; i < 3; ++i) {
                for (u32 j = 0; j < 3; ++j) {
                    s64 sum = 0;
                    for (u32 k = 0; k < 3; ++k) sum += (s64)p[3 * i + k] * local[3 * k + j];
                    EXPECT_EQ(child.m(3 * i + j), ref_ir(sum)) << image->name << " joint " << joint << " " << i << j;
                }
                const s64 t = (s64)parent.t(i) * 4096 + (s64)p[3 * i] * 700;
                EXPECT_EQ(child.t(i), (s32)(t >> 12)) << image->name << " joint " << joint << " t" << i;
            }
        }
    }
}

TEST(joint_transform, the_base_turns_the_object_by_its_yaw_and_leaves_its_position) {
    machine_fixture h(in_4e);
    h.bound();
    h.entity().set_angle(1, 3);  // 3 x 16 angle units
    h.state().set_angle(0, 100);
    h.transform(0, 100);
    gte_matrix want(h.ctx, 0x801b0000);
    short_vector angles(h.ctx, 0x801b0040);
    angles.set_x(0x800), angles.set_y(100 - 0x400 + 48), angles.set_z(0);
    call<rotation_from_angles>(h.ctx, angles, want);
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(h.object().rotation(k), want.m(k)) << k;
    EXPECT_EQ(h.object().position_x(), 1000);
    EXPECT_EQ(h.object().position_z(), 2000);
}

TEST(joint_transform, an_unbound_chain_or_a_joint_outside_the_five_writes_no_matrix) {
    machine_fixture h;
    const jointed_machine_state s = h.state();
    guest_write32(h.ctx, 0x100, 0x5a5a5a5a);
    h.transform(2, 400);  // before the first update: the matrices are not bound
    EXPECT_EQ(s.angle(2), 400);
    EXPECT_EQ(guest_read32(h.ctx, 0x100), 0x5a5a5a5au);
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(guest_read32(h.ctx, 4 * k), 0u) << k;
    h.bound();
    h.transform(5, 400);
    EXPECT_EQ(guest_read16(h.ctx, private_at + 14), 0u);  // velocity 0 is the next field
    EXPECT_EQ(s.joint4_error(), 0);
}

// The aim with the machine at the origin and the target straight ahead (+z)
// at its height: the arm plane is horizontal (Y = 0) and the standoff point
// lies X = distance - standoff - link 0 along the arm.
TEST(jointed_machine_aim, reaches_bends_or_stretches_by_the_target_distance) {
    struct row {
        const char* what;
        s16 mode, reach;
        s32 distance;
        std::vector<u32> roots;
    } rows[] = {
        // Links 100 each, K = 200: X = distance - (reach + 200) - 100.
        {"in reach", 0, 50, 500, {150 * 150}},
        {"just out of reach", 0, 50, 700, {200 * 200, 200 * 200}},
        {"far out: the arm bends", 0, 50, 1000, {200 * 200 / 2, 200 * 200 / 2}},
        {"behind joint 1: X = 1", 0, 3000, 500, {1}},
        // Computed standoff: u = D - 400 - 300 = 1300, s = u - 200 u / 1000 + 200 = 1240,
        // X = 660: far out.
        {"computed standoff", 1, 1000, 2000, {2000 * 2000, 200 * 200 / 2, 200 * 200 / 2}},
        // D = 1000: u = 300, s = 300 - 60 + 200 = 440, X = 460: just out.
        {"computed standoff, nearer", 1, 1000, 1000, {1000 * 1000, 200 * 200, 200 * 200}},
        // Close in the standoff is 20 + 200: X = 650 - 220 - 100 = 330.
        {"computed standoff, close in", 1, 1000, 650, {650 * 650, 200 * 200, 200 * 200}},
    };
    for (const machine_image* image : all) {
        for (const row& r : rows) {
            // Straight ahead along +z, and along +x (the base turned a quarter).
            const bool along_x = image == &in_4e;
            machine_fixture h(*image);
            h.at_origin(300, -40, -700);
            h.reach(0).set_standoff_mode(r.mode);
            h.reach(0).set_reach(r.reach);
            if (along_x)
                h.aim_at(r.distance, 0, 0);
            else
                h.aim_at(0, 0, r.distance);
            EXPECT_EQ(h.roots, r.roots) << image->name << ": " << r.what;
            const jointed_machine_state s = h.state();
            EXPECT_EQ(s.angle(0), along_x ? 1024 : 0) << image->name << ": " << r.what;
            // The last link keeps the base's level (a half turn is one step too far).
            if (s.angle(1) + s.angle(2) != -2048) {
                EXPECT_EQ(s.angle(3), -(s.angle(1) + s.angle(2))) << image->name << ": " << r.what;
            }
        }
    }
}

TEST(jointed_machine_aim, the_elbow_follows_the_law_of_cosines) {
    for (const s32 distance : {420, 450, 500, 540}) {
        machine_fixture h(in_ti);
        h.at_origin();
        h.reach(0).set_reach(50);
        h.aim_at(0, 0, distance);
        const double x = distance - 350, c = (2 * 100.0 * 100.0 - x * x) / (2 * 100.0 * 100.0);
        const double elbow = std::acos(c), shoulder = std::acos(std::sin(elbow) * 100 / x);
        EXPECT_NEAR(h.state().angle(2), elbow * 2048 / M_PI - 2048, 3) << distance;
        EXPECT_NEAR(h.state().angle(1), 1024 - shoulder * 2048 / M_PI, 4) << distance;
    }
}

TEST(jointed_machine_aim, the_distance_wraps_in_32_bits_and_zero_divisors_take_the_processors_quotient) {
    {
        machine_fixture h;
        h.at_origin();
        h.reach(0).set_standoff_mode(1);
        h.reach(0).set_reach(1000);
        h.aim_at(50000, 0, 0);
        ASSERT_FALSE(h.roots.empty());
        EXPECT_EQ(h.roots[0], 2500000000u);  // 50000² as the word the square root is handed
    }
    {
        // Reach 0 in the computed standoff: quotient -1, so s = u + 1 + 200.
        machine_fixture h;
        h.at_origin();
        h.reach(0).set_standoff_mode(1);
        h.reach(0).set_reach(0);
        h.aim_at(0, 0, 1000);
        // u = 1000 - 700 = 300, s = 501: X = 1000 - 501 - 100 = 399, beyond K = 200.
        EXPECT_EQ(h.roots, (std::vector<u32>{1000 * 1000, 200 * 200, 200 * 200}));
    }
    {
        // Link 1 measured 0: the elbow's divisor is 0, its quotient 1 for a
        // positive dividend (clamped to the table), no trap.
        machine_fixture h;
        h.at_origin();
        h.reach(0).set_reach(50);
        h.limit(0, 1).set_link_length(0);
        h.aim_at(0, 0, 360);
        // X = 360 - 250 - 100 = 10: dividend (100² - 100) << 6 > 0.
        EXPECT_EQ(h.state().angle(2), arccos_table(h.ctx, 4097) - 0x800);
    }
}

TEST(jointed_machine_aim, the_standoff_quotient_of_int_min_by_minus_1_does_not_trap) {
    // Links 1 and 2 of 32768 and u = 32768: their product wraps to INT_MIN,
    // divided by a reach of -1.
    machine_fixture h;
    h.at_origin();
    h.reach(0).set_standoff_mode(1);
    h.reach(0).set_reach(-1);
    h.limit(0, 1).set_link_length(32768);
    h.limit(0, 2).set_link_length(32768);
    h.aim_at(0, 0, 32768 + 700);
    ASSERT_FALSE(h.roots.empty());
    EXPECT_EQ(h.roots[0], 33468u * 33468u);
}

TEST(jointed_machine_aim, a_height_beyond_the_bent_arm_asks_the_root_of_a_negative_difference) {
    // Far out with Y = 1000: D2 = K² / 2 = 20000 and D2 - Y² is negative; the
    // square root is handed the word as it is.
    for (const s32 height : {1000, -1000}) {
        machine_fixture h(in_ti);
        h.at_origin();
        h.aim_at(0, height, 500);
        ASSERT_EQ(h.roots.size(), 2u) << height;
        EXPECT_EQ(h.roots[0], (u32)(20000 - 1000000)) << height;
        EXPECT_EQ(h.roots[1], 20000u) << height;
    }
}

// Links of unequal length (120 from joint 1, 80 from joint 2), so that each
// length enters the cosine rule and the shoulder's sine term in its own place.
TEST(jointed_machine_aim, unequal_links_follow_the_law_of_cosines) {
    for (const s32 distance : {420, 450, 500, 540}) {
        machine_fixture h(in_ti);
        h.limit(0, 1).set_link_length(120);
        h.limit(0, 2).set_link_length(80);
        h.at_origin();
        h.reach(0).set_reach(50);
        h.aim_at(0, 0, distance);
        const double l1 = 120, l2 = 80, x = distance - 350;
        const double elbow = std::acos((l2 * l2 + l1 * l1 - x * x) / (2 * l2 * l1));
        const double shoulder = std::acos(std::sin(elbow) * l2 / x);
        EXPECT_NEAR(h.state().angle(2), elbow * 2048 / M_PI - 2048, 3) << distance;
        EXPECT_NEAR(h.state().angle(1), 1024 - shoulder * 2048 / M_PI, 4) << distance;
    }
}

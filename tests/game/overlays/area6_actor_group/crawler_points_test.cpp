// The surface crawler's destination points around its target, against a
// floor search answering from a table.
#include <gtest/gtest.h>

#include "tests/game/overlays/area6_actor_group/crawler_fixture.h"
#include "tests/support/general_turn.h"

using namespace crawler_test;

namespace {

constexpr u32 ahead_at = 0x2778, beyond_at = 0x2e88, beside_at = 0x3058, leap_at = 0x31e0, axis_at = 0x33d8,
              check_at = 0x35b0;
// The second record holds other coordinates than the first, so the side leap's stored destination
// tells which of its two searches was used last.
constexpr u32 point_at = 0x80179300, second_contact = 0x80179400;

void contact(crawler_machine& m, u32 at, s16 x, s16 y, s16 z) {
    const short_vector c(m.ctx, at);
    c.set_x(x), c.set_y(y), c.set_z(z);
}
void place(game_object o, s32 x, s32 y, s32 z) { o.set_position_x(x), o.set_position_y(y), o.set_position_z(z); }
std::array<s16, 3> destination(crawler_machine& m) {
    return {m.block().destination(0), m.block().destination(1), m.block().destination(2)};
}
// Every floor search finds the contact at contact_at.
void floor_everywhere(crawler_machine& m) {
    m.floor = [](s32, s32, s32) { return contact_at; };
}

}  // namespace

TEST(area6_crawler_points, check_accepts_floor_below_550) {
    // The crawler's height is 1000, so a contact at 451 is 549 away and accepted, while 450 is 550
    // away and refused. The bound is one-sided: 2000, on the other side of the crawler, passes
    // too. A search that finds nothing answers 0 even at an acceptable height.
    struct height_case {
        s16 contact_y;
        u32 found;
        u32 expected;
    } cases[] = {{451, contact_at, 1}, {450, contact_at, 0}, {2000, contact_at, 1}, {451, 0, 0}};
    for (const height_case& c : cases) {
        crawler_machine m;
        // Using the whole word would put the first contact more than 450000 away and refuse it.
        m.crawler().set_position_y(0x70000 + 1000);  // the low half is the crawler's height
        contact(m, contact_at, 11, c.contact_y, 33);
        m.floor = [&](s32, s32, s32) { return c.found; };
        // Filled with -1 so that a refused point can be seen to leave the old destination alone.
        m.block().set_destination(0, -1), m.block().set_destination(1, -1), m.block().set_destination(2, -1);
        const long_vector p(m.ctx, point_at);
        p.set_x(1), p.set_y(2), p.set_z(-3);
        EXPECT_EQ(m.run(check_at, point_at, private_at), c.expected) << c.contact_y;
        EXPECT_EQ(m.floor_points, (std::vector<std::array<s32, 3>>{{1, 2, -3}}));
        EXPECT_EQ(m.only(floor_under_point_find::address)[0].a0, 0u);
        EXPECT_EQ(destination(m), c.expected ? (std::array<s16, 3>{11, c.contact_y, 33}) : (std::array<s16, 3>{-1, -1, -1}));
    }
}

TEST(area6_crawler_points, target_routines_place_their_points) {
    // For the beyond routine a0 is a squared distance: 250000 gives 500, so a target at z 1000
    // yields 1500. With 40000 on two axes the squared length is 3200000000, above 2^31, and 100
    // past the target still comes out as 70 on each. Beside steps 300 across the line to the
    // target. Toward axis pulls (3000, 4000), 5000 from the y axis, 220 inward to (2868, 3824).
    struct point_case {
        const char* name;
        u32 at, a0;
        s32 o[3], t[3];
        std::array<s32, 3> searched;
    } cases[] = {
        {"beyond", beyond_at, 250000, {0, 0, 0}, {0, 0, 1000}, {0, 0, 1500}},
        {"beyond at distance 0", beyond_at, 250000, {100, 200, 300}, {100, 200, 300}, {99, 199, 299}},
        {"beyond past 2^31", beyond_at, 10000, {0, 0, 0}, {40000, 40000, 0}, {40070, 40070, 0}},
        {"beside", beside_at, 0, {0, 0, 0}, {0, 5, 1000}, {300, 5, 1000}},
        {"beside at distance 0", beside_at, 0, {7, 0, 9}, {7, 5, 9}, {6, 5, 8}},
        {"toward axis", axis_at, 0, {0, 0, 0}, {3000, 50, 4000}, {2868, 50, 3824}},
        {"toward axis on it", axis_at, 0, {0, 0, 0}, {0, 7, 0}, {1, 7, 1}},
    };
    for (const point_case& c : cases) {
        crawler_machine m;
        place(m.crawler(), c.o[0], c.o[1], c.o[2]);
        place(m.target(), c.t[0], c.t[1], c.t[2]);
        m.actor().set_target(target_at);
        // Unlike the searched points of the rows, so the last check shows that the contact is
        // stored and not the point that was searched.
        contact(m, contact_at, 5, 6, 7);
        floor_everywhere(m);
        EXPECT_EQ(m.run(c.at, c.a0), 1u) << c.name;
        ASSERT_EQ(m.floor_points.size(), 1u) << c.name;
        EXPECT_EQ(m.floor_points[0], c.searched) << c.name;
        EXPECT_EQ(destination(m), (std::array<s16, 3>{5, 6, 7})) << c.name;
    }
}

TEST(area6_crawler_points, guarded_or_missing_target_gets_no_point) {
    // The first three rounds add one guard bit to the command word, and the 0 round stands for an
    // actor with no target at all.
    for (u32 guard : {0x08u, 0x10u, 0x80u, 0u}) {
        for (u32 at : {beyond_at, beside_at, leap_at, axis_at}) {
            crawler_machine m;
            place(m.target(), 0, 0, 1000);
            m.actor().set_target(guard ? target_at : 0);
            motion_record(m.ctx, target_motion).set_commands(guard | 0x7);
            floor_everywhere(m);
            m.block().set_destination(0, 42);
            EXPECT_EQ(m.run(at, 250000), 0u) << std::hex << guard << " " << at;
            EXPECT_TRUE(m.floor_points.empty());
            EXPECT_EQ(m.block().destination(0), 42);
        }
    }
    crawler_machine m;  // a target without a motion record is not guarded
    place(m.target(), 0, 0, 1000);
    m.target().set_motion(0);
    m.actor().set_target(target_at);
    floor_everywhere(m);
    EXPECT_EQ(m.run(beside_at), 1u);
}

TEST(area6_crawler_points, side_leap_needs_both_points) {
    // A first miss ends the routine after one search. When only the second search misses the
    // answer is 0, but the destination has already been overwritten with the first contact.
    struct leap_case {
        bool first, second;
        u32 expected;
        size_t searches;
    } cases[] = {{true, true, 1, 2}, {true, false, 0, 2}, {false, true, 0, 1}};
    for (const leap_case& c : cases) {
        crawler_machine m;
        place(m.target(), 0, 0, 1000);
        m.actor().set_target(target_at);
        contact(m, contact_at, 1, 2, 3);
        contact(m, second_contact, 4, 5, 6);
        // The x tells the two searches apart: 230 is the first point, and 460, twice as far out,
        // the second.
        m.floor = [&](s32 x, s32, s32) { return x == 230 ? (c.first ? contact_at : 0u) : (c.second ? second_contact : 0u); };
        EXPECT_EQ(m.run(leap_at), c.expected);
        ASSERT_EQ(m.floor_points.size(), c.searches);
        EXPECT_EQ(m.floor_points[0], (std::array<s32, 3>{230, 0, 1000}));
        if (c.searches == 2) { EXPECT_EQ(m.floor_points[1], (std::array<s32, 3>{460, 0, 2000})); }
        if (c.first) { EXPECT_EQ(destination(m), c.second ? (std::array<s16, 3>{4, 5, 6}) : (std::array<s16, 3>{1, 2, 3})); }
    }
}

TEST(area6_crawler_points, ahead_is_written_without_a_target) {
    {
        crawler_machine m;
        place(m.crawler(), 1000, -20, 0x12345);
        // These three are the third column. Half of 4096 moves x by 1000 and -4096 moves z by
        // -2000, counted from the low 16 bits of the position: 0x2345 is 9029, so z ends at 7029.
        m.crawler().set_rotation(2, 2048), m.crawler().set_rotation(5, 0), m.crawler().set_rotation(8, -4096);
        m.run(ahead_at);
        EXPECT_EQ(destination(m), (std::array<s16, 3>{2000, -20, (s16)(0x2345 - 2000)}));
        EXPECT_TRUE(m.floor_points.empty());
    }
    // Turned about all three axes: 2000 along the third column.
    crawler_machine m;
    place(m.crawler(), 1000, -20, 0x12345);
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 k = 0; k < 9; ++k) m.crawler().set_rotation(k, turn[k]);
    m.run(ahead_at);
    const s32 from[3] = {1000, -20, 0x2345};
    std::array<s16, 3> want{};
    for (u32 i = 0; i < 3; ++i) want[i] = (s16)(from[i] + ((turn[3 * i + 2] * 2000) >> 12));
    EXPECT_EQ(destination(m), want);
}

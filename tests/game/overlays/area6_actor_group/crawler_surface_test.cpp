// The surface crawler clinging to and walking across cling surfaces, against
// a segment query answering from a table of probe starts.
#include <gtest/gtest.h>

#include "tests/game/overlays/area6_actor_group/crawler_fixture.h"
#include "tests/support/general_turn.h"

using namespace crawler_test;

namespace {

constexpr u32 move_at = 0x2158, surface_ahead_at = 0x2988, cling_set_at = 0x2854, walk_at = 0x3880;

// A surface at z = zs facing the crawler, found by both probes of part 0 at the origin.
void surface(crawler_machine& m, s16 zs, bool first = true, bool second = true, s16 x = 0) {
    // The table key is the probe's starting y, and the value is the hit point followed by the
    // normal, whose unit length is 4096.
    if (first) m.probes[-200] = {{x, -200, zs}, {0, 0, -4096}};
    if (second) m.probes[200] = {{x, 200, zs}, {0, 0, -4096}};
}

}  // namespace

TEST(area6_crawler_surface, both_probes_rebuild_part_0_and_place_past_the_dead_zone) {
    // Part 0 belongs 150 short of the surface, so zs 166 leaves 16 to correct and stays, while 167
    // leaves 17 and moves. The limit of 16 holds on x and z separately: x 17 alone triggers a
    // move, and then the full (17, 0, 16) is applied, not just the axis that passed it.
    struct place_case {
        s16 zs;
        bool moves;
        s16 x = 0;
    } cases[] = {{166, false}, {167, true}, {134, false}, {133, true}, {166, true, 17}, {150, false, -16}};
    for (const place_case& c : cases) {
        crawler_machine m;
        m.crawler().set_flags_a(0x10), m.crawler().set_flags_c(0x1e | 0x800);
        // Small errors in every column, rewritten from the probes (too small to move the probes).
        m.part(0).set_rc(1, 0, 1), m.part(0).set_rc(0, 1, 1), m.part(0).set_rc(1, 2, 1);
        surface(m, c.zs, true, true, c.x);
        m.run(move_at);
        EXPECT_EQ(guest_read32(m.ctx, part_at(0)) & 0x40, 0x40u);
        EXPECT_EQ(m.crawler().flags_c(), 0x1eu);
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) {  // unit columns as the normalizer makes them
                if (r == k) EXPECT_NEAR(m.part(0).at_rc(r, k), 4096, 16) << r;
                else EXPECT_EQ(m.part(0).at_rc(r, k), 0) << r << k;
            }
        if (c.moves) {
            ASSERT_EQ(m.placed.size(), 1u) << c.zs;
            EXPECT_EQ(m.placed[0], (std::array<s32, 3>{c.x, 0, c.zs - 150}));
        } else {
            EXPECT_TRUE(m.placed.empty()) << c.zs;
        }
        const auto probes = m.only(world_query::address);
        ASSERT_EQ(probes.size(), 2u);
        EXPECT_EQ(probes[0].a2, 0x4000u);
        EXPECT_EQ(m.query_ends[0], (std::array<s16, 3>{0, -200, 300}));
        EXPECT_EQ(m.query_ends[1], (std::array<s16, 3>{0, 200, 300}));
    }
}

TEST(area6_crawler_surface, a_missing_probe_lets_go) {
    for (bool first : {false, true}) {
        crawler_machine m;
        // 0x1 and 0x100 are no part of the cling state: they must survive while 0x10, 0x1e and
        // 0x800 go.
        m.crawler().set_flags_a(0x10 | 0x1), m.crawler().set_flags_c(0x1e | 0x800 | 0x100);
        guest_write32(m.ctx, part_at(0), 0x41);
        // At 200 the surface would be 50 off, well past the dead zone, so an empty placed list
        // shows that letting go also skips the move.
        surface(m, 200, first, !first);
        m.run(move_at);
        EXPECT_EQ(m.crawler().flags_a(), 0x1u) << first;
        EXPECT_EQ(m.crawler().flags_c(), 0x100u);
        EXPECT_EQ(guest_read32(m.ctx, part_at(0)), 0x1u);
        EXPECT_TRUE(m.placed.empty());
    }
}

TEST(area6_crawler_surface, attach_test_needs_both_heights) {
    // Each refusing row lacks one condition: the lower hit, the mode, or the 2 in flags_e.
    struct attach_case {
        bool upper, lower;
        u32 mode, flags_e;
        u32 clinging;
    } cases[] = {{true, false, 1, 2, 0}, {true, true, 1, 2, 0x10}, {true, true, 0, 2, 0}, {true, true, 1, 0, 0}};
    for (const attach_case& c : cases) {
        crawler_machine m;
        m.block().set_mode(c.mode);
        // Attaching drops 0x10000 and zeroes the momentum of 9, so neither carries over to the
        // surface.
        m.crawler().set_flags_e(c.flags_e | 0x10000);
        surface(m, 200, c.upper, c.lower);
        motion_record(m.ctx, motion_at).set_momentum(0, 9);
        m.run(move_at);
        EXPECT_EQ(m.crawler().flags_a(), c.clinging) << c.lower << c.mode << c.flags_e;
        if (c.clinging) {
            EXPECT_EQ(m.crawler().flags_e(), 0x2u);
            EXPECT_EQ(motion_record(m.ctx, motion_at).momentum(0), 0);
        }
    }
    crawler_machine m;  // the test's own answer
    // A miss on the upper probe skips the lower one, so the three calls make 1, 2 and 2 queries,
    // the five counted below.
    EXPECT_EQ(m.run(surface_ahead_at), 0u);
    surface(m, 200, true, false);
    EXPECT_EQ(m.run(surface_ahead_at), 0u);
    surface(m, 200);
    EXPECT_EQ(m.run(surface_ahead_at), 1u);
    const auto probes = m.only(world_query::address);
    ASSERT_EQ(probes.size(), 5u);
    EXPECT_EQ(m.query_ends[4], (std::array<s16, 3>{0, 200, 300}));
}

TEST(area6_crawler_surface, the_probes_reach_along_a_turned_crawlers_third_column) {
    // Turned about all three axes: both probes run 300 along the third
    // column of the crawler's rotation, from 200 above and below part 0.
    crawler_machine m;
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 k = 0; k < 9; ++k) m.crawler().set_rotation(k, turn[k]);
    surface(m, 200);
    EXPECT_EQ(m.run(surface_ahead_at), 1u);
    ASSERT_EQ(m.query_ends.size(), 2u);
    for (u32 i = 0; i < 3; ++i) {
        const s32 reach = (turn[3 * i + 2] * 300) >> 12;
        // The offset of 200 stays on world y however the crawler is turned; only the reach follows
        // its rotation.
        EXPECT_EQ(m.query_ends[0][i], (s16)((i == 1 ? -200 : 0) + reach)) << i;
        EXPECT_EQ(m.query_ends[1][i], (s16)((i == 1 ? 200 : 0) + reach)) << i;
    }
}

TEST(area6_crawler_surface, cling_set_starts_and_lets_go) {
    crawler_machine m;
    const motion_record mo(m.ctx, motion_at);
    // Eight words get a mark but starting clears seven of them: the one at 112 must still read 5.
    for (u32 off : {100u, 104u, 108u, 112u, 116u, 120u, 124u, 132u}) guest_write32(m.ctx, motion_at + off, 5);
    m.crawler().set_flags_e(0x10002);
    m.run(cling_set_at, 1);
    EXPECT_EQ(m.crawler().flags_a(), 0x10u);
    EXPECT_EQ(m.crawler().flags_c(), 0x1eu);
    EXPECT_EQ(m.crawler().flags_e(), 0x2u);
    for (u32 off : {100u, 104u, 108u, 116u, 120u, 124u, 132u}) EXPECT_EQ(guest_read32(m.ctx, mo.at + off), 0u) << off;
    EXPECT_EQ(guest_read32(m.ctx, motion_at + 112), 5u);
    // Set by hand, since letting go must take down the part's bit as well as the crawler's flags.
    guest_write32(m.ctx, part_at(0), 0x40);
    m.run(cling_set_at, 0);
    EXPECT_EQ(m.crawler().flags_a(), 0u);
    EXPECT_EQ(m.crawler().flags_c(), 0u);
    EXPECT_EQ(guest_read32(m.ctx, part_at(0)), 0u);
}

TEST(area6_crawler_surface, walk_turns_and_steps_toward_the_destination) {
    // A full turn is 4096. Up to 1536 either way the crawler walks forward with speed 24 and
    // animation 11, turning by the yaw held to 56. Past that it backs up with speed -24, and the
    // turn is measured from the half turn: 1537 - 2048 is -511, held to -56, and 2049 gives 1.
    // 3000 wraps to -1096 and is forward again. Arrival means a distance under 50, so 49 arrives
    // and 50 does not.
    struct walk_case {
        s16 dx;
        s16 yaw;
        s32 heading, speed;
        s16 anim;
        bool arrives;
    } cases[] = {{49, 1536, 56, 24, 11, true},  {50, 1537, -56, -24, 12, false}, {300, 2048, 0, -24, 12, false},
                 {300, 3000, -56, 24, 11, false}, {300, 20, 20, 24, 11, false}, {300, -1537, 56, -24, 12, false},
                 // The backward cone's bound on the negative side, and a yaw just past a half turn.
                 {300, -1536, -56, 24, 11, false}, {300, 2049, 1, -24, 12, false}};
    for (const walk_case& c : cases) {
        crawler_machine m;
        m.actor().set_control_word(0x2000000);
        m.block().set_surface_destination(0, c.dx), m.block().set_surface_destination(1, 7);
        m.block().set_surface_destination(2, 0);
        m.part(0).set_t(0, 0), m.part(0).set_t(1, 7), m.part(0).set_t(2, 0);
        // Far from part 0's own translation, so the checks show that the distance is measured from
        // part 0 while the step is added to the crawler's position.
        m.crawler().set_position_x(1000), m.crawler().set_position_y(2000), m.crawler().set_position_z(3000);
        m.answer_angles[1] = c.yaw;
        m.run(walk_at);
        EXPECT_EQ(m.angles_to, (std::array<s16, 3>{(s16)-c.dx, 0, 0})) << c.yaw;
        EXPECT_EQ(m.status(), c.arrives ? 0x4000000u : 0x2000000u) << c.dx;
        EXPECT_EQ(m.crawler().anim_request(0), (u16)c.anim) << c.yaw;
        const gte_matrix turn(m.ctx, 0x80179100);
        call<rotation_about_z>(m.ctx, (u32)c.heading, turn);
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.part(0).at_rc(r, k), turn.at_rc(r, k)) << c.yaw;
        // An arriving frame still takes its step, so one placement is expected in the first row
        // too.
        ASSERT_EQ(m.placed.size(), 1u);
        // The step runs along the turned second column. With heading 0 that column is (0, 4096,
        // 0), so speed -24 takes y from 2000 to 1976.
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(m.placed[0][i], (i == 0 ? 1000 : i == 1 ? 2000 : 3000) + ((s32)turn.at_rc(i, 1) * c.speed >> 12))
                << c.yaw << " " << i;
    }
}

TEST(area6_crawler_surface, idle_and_facing_flip) {
    for (bool behind : {false, true}) {
        crawler_machine m;
        // Points the crawler's third column along -y, against part 0's second column; the yaw then
        // gains half a turn, from 100 to 2148, and command 0x4 is set.
        if (behind) m.crawler().set_rotation(5, -4096), m.crawler().set_rotation(8, 0);
        motion_record(m.ctx, motion_at).set_yaw(100);
        m.run(walk_at);
        EXPECT_EQ(m.crawler().anim_request(0), 2);
        EXPECT_TRUE(m.placed.empty());
        EXPECT_EQ(motion_record(m.ctx, motion_at).yaw(), behind ? 2148 : 100);
        EXPECT_EQ(motion_record(m.ctx, motion_at).commands(), behind ? 0x4u : 0u);
    }
    // Part 0 and the crawler both turned about three axes: part 0's second
    // column (3853, 1353, -311) or (-3728, 1353, 1025) against the crawler's
    // third column (1924, -1401, 3333); with the third row's x (-1343) in
    // place of 1924 each would give the other sign.
    const auto turn = turned_degrees(30, 20, 25);
    // The sign of the dot product decides. Roll -70 gives 7413172 - 1895553 - 1036563, which is
    // positive, so the yaw stays; roll 70 gives -7172672 - 1895553 + 3416325, which is negative,
    // so it flips.
    for (const s32 roll : {-70, 70}) {
        crawler_machine m;
        const auto body = turned_degrees(10, 15, roll);
        for (u32 k = 0; k < 9; ++k) m.part(0).set_m(k, body[k]), m.crawler().set_rotation(k, turn[k]);
        motion_record(m.ctx, motion_at).set_yaw(100);
        m.run(walk_at);
        EXPECT_EQ(motion_record(m.ctx, motion_at).yaw(), roll < 0 ? 100 : 2148) << roll;
    }
}

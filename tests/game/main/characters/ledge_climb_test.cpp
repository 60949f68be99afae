/*
 * Checks the ledge climb from detection to finish: whether a floor ahead can be grabbed, the path
 * recorded for it, the movement along that path and the state changes at either end. The fixture
 * places a character and answers the floor search and the arctangent itself, so a test shapes the
 * ledge by editing one floor record. test_at_height must succeed before an update or an end of
 * climb, because those work from the path, frame and platform it stores in the shared ledge_climb
 * record. The update then takes its progress from the kind, position and length of the animation
 * part.
 */
#include <gtest/gtest.h>

#include "game/kernel/render_start.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/mount_record.h"
#include "game/records/part_set.h"
#include "tests/game/main/motion_fixture.h"
#include "tests/support/general_turn.h"

namespace {

// A character at (1000, 5000, 2000) facing +z with its stick pushed fully
// ahead, a floor record the floor search answers, and a part set.
struct ledge_fixture : motion_fixture {
    static constexpr u32 floor_at = 0x80186000, parts_at = 0x80187000, mount_at = 0x80187400,
                         platform_at = 0x80188000;
    ground_record fl{m.ctx, floor_at};
    anim_part part{m.ctx, parts_at + part_set::record_size};
    // What the floor search returns: the floor record by default, or zero for no floor found.
    u32 floor_answer = floor_at;

    ledge_fixture() {
        place(1000, 5000, 2000);
        current_object.set(m.ctx, o.at);
        ch.set_desired_speed(124);
        ch.set_desired_heading(0);
        fl.set_point(0, 1000);
        fl.set_point(2, 2170);
        // A floor reference other than 0xffffffff makes this a map ledge. Tests of object ledges
        // write 0xffffffff and set a floor object instead.
        fl.set_floor_ref(0x80170000);
        fl.set_floor_flags(0x80000000);
        o.set_part_set(parts_at);
        part_set(m.ctx, parts_at).set_first_part(part.at);
        o.set_mount(mount_at);
        // Map ledges use this shared matrix as their frame, so it needs a true identity, with 4096
        // as one, for their points to stay in world coordinates.
        for (u32 i = 0; i < 3; ++i) identity_matrix_b(m.ctx).set_rc(i, i, 4096);
        log.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor_answer; });
        log.watch(fixed_atan2::address, 0);  // facing +z
    }
    // World y grows downwards, so a ledge above the feet has a smaller y: 400 above 5000 is 4600.
    // Only the height changes; x and z stay 170 units ahead of the character.
    u32 test_at_height(s32 above_feet) {
        fl.set_point(1, (s16)(5000 - above_feet));
        return call<ledge_climb_test>(m.ctx);
    }
};

TEST(ledge_climb, test_accepts_ledges_from_150_to_510_above_the_feet) {
    struct row { s32 above; u32 found; s32 rise; };
    // Rise time falls linearly with height over the accepted 360 units: 28672 * (510 - above) /
    // 360. At 330 that is 28672 * 180 / 360 = 14336, and at the highest ledge it is 0, so the rise
    // starts at once.
    for (const row r : {row{510, 1, 0}, row{511, 0, 0}, row{150, 1, 28672}, row{149, 0, 0}, row{330, 1, 14336}}) {
        ledge_fixture f;
        // A value the test could not compute, which shows that a refused ledge leaves the stored
        // rise time alone.
        ledge_climb(f.m.ctx).set_rise_time(-7);
        EXPECT_EQ(f.test_at_height(r.above), r.found) << r.above;
        EXPECT_EQ(ledge_climb(f.m.ctx).rise_time(), r.found ? r.rise : -7) << r.above;
        const auto q = f.log.to(floor_under_point_find::address);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].a0, 0u);
        const long_vector p(f.m.ctx, q[0].a1);
        EXPECT_EQ(p.x(), 1000);
        // The search starts 520 above the feet, 10 higher than the highest ledge accepted.
        EXPECT_EQ(p.y(), 5000 - 520);
        EXPECT_EQ(p.z(), 2000 + 170);
    }
}

// A character turned about two axes looks 170 ahead along the x and z of its
// facing, the third column of its rotation, and takes its yaw from the same two.
TEST(ledge_climb, test_looks_ahead_along_the_third_column_of_a_turned_character) {
    ledge_fixture f;
    const general_turn turn = turned(0x155, 0xe3);
    turn.store(f.o.placement(), &gte_matrix::set_m);
    f.test_at_height(300);
    const auto q = f.log.to(floor_under_point_find::address);
    ASSERT_EQ(q.size(), 1u);
    const long_vector p(f.m.ctx, q[0].a1);
    // 170 * rc >> 12 written with the common factor 2 removed, as 85 * rc >> 11. An entry of 4096
    // gives the full 170.
    EXPECT_EQ(p.x(), 1000 + ((turn.rc(0, 2) * 85) >> 11));
    EXPECT_EQ(p.y(), 5000 - 520);
    EXPECT_EQ(p.z(), 2000 + ((turn.rc(2, 2) * 85) >> 11));
    const auto yaw = f.log.to(fixed_atan2::address);
    ASSERT_EQ(yaw.size(), 1u);
    EXPECT_EQ((s32)yaw[0].a0, turn.rc(0, 2));
    EXPECT_EQ((s32)yaw[0].a1, turn.rc(2, 2));
}

TEST(ledge_climb, test_needs_a_full_stick_a_close_facing_and_a_grabbable_floor) {
    struct row { const char* name; u32 speed; s32 heading; u32 flags; u32 floor; u32 found; };
    // Rows sit on both sides of each limit. Headings have 4096 steps to a turn and the difference
    // wraps, so 4096 - 511 counts as -511 and passes, while 512, an eighth of a turn, fails. The
    // flags 0x7fffffff set every bit but the top one, proving that the top bit alone decides
    // whether the floor can be grabbed.
    const row rows[] = {
        {"full stick", 124, 0, 0x80000000, ledge_fixture::floor_at, 1},
        {"stick 123", 123, 0, 0x80000000, ledge_fixture::floor_at, 0},
        {"facing 511 off", 124, 511, 0x80000000, ledge_fixture::floor_at, 1},
        {"facing 512 off", 124, 512, 0x80000000, ledge_fixture::floor_at, 0},
        {"facing -511 off", 124, 4096 - 511, 0x80000000, ledge_fixture::floor_at, 1},
        {"not grabbable", 124, 0, 0x7fffffff, ledge_fixture::floor_at, 0},
        {"no floor", 124, 0, 0x80000000, 0, 0},
    };
    for (const row& r : rows) {
        ledge_fixture f;
        f.ch.set_desired_speed(r.speed);
        f.ch.set_desired_heading(r.heading);
        f.fl.set_floor_flags(r.flags);
        f.floor_answer = r.floor;
        EXPECT_EQ(f.test_at_height(300), r.found) << r.name;
    }
}

TEST(ledge_climb, a_map_ledge_records_its_path_in_the_world_frame) {
    ledge_fixture f;
    ASSERT_EQ(f.test_at_height(400), 1u);
    const ledge_climb_record r = ledge_climb(f.m.ctx);
    // The hanging point keeps the x and z of the start and lies 150 below the ledge: 4600 + 150 =
    // 4750. The path therefore goes straight up first and forward only afterwards.
    const s16 ledge[3] = {1000, 4600, 2170}, hang[3] = {1000, 4750, 2000}, start[3] = {1000, 5000, 2000};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(r.ledge_point(i), ledge[i]) << i;
        EXPECT_EQ(r.hang_point(i), hang[i]) << i;
        EXPECT_EQ(r.start_point(i), start[i]) << i;
    }
    EXPECT_EQ(r.frame(), identity_matrix_b.address);
    EXPECT_EQ(r.platform(), 0u);
}

TEST(ledge_climb, an_object_ledge_records_its_path_in_the_platform_frame) {
    ledge_fixture f;
    const game_object pl(f.m.ctx, ledge_fixture::platform_at);
    // Turned a quarter about y: platform x is world -z, platform z is world x.
    pl.placement().set_rc(0, 2, 4096);
    pl.placement().set_rc(1, 1, 4096);
    pl.placement().set_rc(2, 0, -4096);
    pl.set_position(0, 900);
    pl.set_position(1, 4000);
    pl.set_position(2, 2100);
    f.fl.set_floor_ref(0xffffffff);
    f.fl.set_floor_object(pl.at);
    ASSERT_EQ(f.test_at_height(400), 1u);
    const ledge_climb_record r = ledge_climb(f.m.ctx);
    EXPECT_EQ(r.platform(), pl.at);
    EXPECT_EQ(r.frame(), pl.rotation_address(0));
    // Rt (p - T) with Rt rows (0,0,-1), (0,1,0), (1,0,0).
    EXPECT_EQ(r.ledge_point(0), -(2170 - 2100));
    EXPECT_EQ(r.ledge_point(1), 600);
    EXPECT_EQ(r.ledge_point(2), 100);
    EXPECT_EQ(r.start_point(0), 100);
    EXPECT_EQ(r.start_point(1), 1000);
    EXPECT_EQ(r.hang_point(1), 750);
    EXPECT_EQ(r.hang_point(2), 100);
}

TEST(ledge_climb, update_follows_the_path_by_animation_time) {
    ledge_fixture f;
    // Kind 3 moves from start to hanging point, waiting until the rise offset; kind 0 moves from
    // hanging point to ledge. Progress is elapsed time divided by (span >> 12), clamped to
    // 0..4096.
    ASSERT_EQ(f.test_at_height(330), 1u);  // rise offset 14336; start y 5000, hang y 4820, ledge y 4670
    f.part.set_kind(3);
    f.part.set_length(10 << 12);
    struct row { u8 kind; s32 time; s32 y, z; };
    // The clamp matters even at the exact end of the rise: the span 26624 >> 12 drops to 6, and
    // 26624 / 6 = 4437 would overshoot the hanging point. On the ledge part, 20480 / 10 = 2048 is
    // exactly half.
    const row rows[] = {
        {3, 0, 5000, 2000},                  // before the rise offset: at the start point
        {3, 14336, 5000, 2000},
        {3, 14336 + 6963, 4910, 2000},       // half way up: t = 6963 / 6 = 1160... see below
        {3, 10 << 12, 4820, 2000},
        {0, 0, 4820, 2000},
        {0, 5 << 12, 4745, 2085},            // half way onto the ledge
        {0, 20 << 12, 4670, 2170},           // clamped at the end
    };
    for (const row& r : rows) {
        f.part.set_kind(r.kind);
        f.part.set_position(r.time);
        call<ledge_climb_update>(f.m.ctx);
        if (r.time == 14336 + 6963) {
            const s32 t = 6963 / ((40960 - 14336) >> 12);  // 1160
            // -180 * 1160 >> 12 rounds down to -51, so y is 4949.
            EXPECT_EQ(f.o.position_y(), 5000 + ((-180 * t) >> 12));
        } else {
            EXPECT_EQ(f.o.position_y(), r.y) << r.time;
        }
        EXPECT_EQ(f.o.position_z(), r.z) << r.time;
        EXPECT_EQ(f.o.position_x(), 1000);
        EXPECT_EQ(f.mr.whole_position(1), (s16)f.o.position_y());  // placed as a reset
    }
}

TEST(ledge_climb, a_zero_length_divides_as_the_processor_does) {
    ledge_fixture f;
    ASSERT_EQ(f.test_at_height(300), 1u);
    f.part.set_kind(0);
    // MIPS division by zero yields -1 for a dividend of zero or more and +1 for a negative one,
    // while in C++ it is undefined, so the update has to produce these quotients explicitly.
    f.part.set_length(0x800);  // length >> 12 is 0: quotient -1, clamped to 0
    f.part.set_position(5);
    call<ledge_climb_update>(f.m.ctx);
    EXPECT_EQ(f.o.position_y(), 4850);  // the hanging point
    f.part.set_position(-5);            // a negative dividend gives +1
    call<ledge_climb_update>(f.m.ctx);
    // A progress of 1 out of 4096 still moves the character by one unit, because -150 >> 12 rounds
    // down to -1: y is 4849.
    EXPECT_EQ(f.o.position_y(), 4850 + ((-150 * 1) >> 12));
}

TEST(ledge_climb, a_dying_platform_ends_the_climb_where_it_is) {
    ledge_fixture f;
    const game_object pl(f.m.ctx, ledge_fixture::platform_at);
    f.fl.set_floor_ref(0xffffffff);
    f.fl.set_floor_object(pl.at);
    ASSERT_EQ(f.test_at_height(300), 1u);
    // The extra bit 0x4 shows that only the climbing bit 0x400000 is cleared. Unlike a normal end
    // of climb, flags_c keeps 0x14 and the character is not moved to the ledge.
    f.ch.set_state(0x400000 | 0x4);
    f.o.set_flags_c(0x14);
    pl.set_life_state(-2);
    call<ledge_climb_update>(f.m.ctx);
    EXPECT_EQ(ledge_climb(f.m.ctx).platform(), 0u);
    EXPECT_EQ(f.ch.state(), 0x4u);
    EXPECT_EQ(f.o.flags_c(), 0x14u);
    EXPECT_EQ(f.o.position_y(), 5000);
}

TEST(ledge_climb, start_and_end_of_the_climb) {
    ledge_fixture f;
    ASSERT_EQ(f.test_at_height(400), 1u);
    mount_record(f.m.ctx, ledge_fixture::mount_at).set_carrier(0x80190000);
    // Starting the climb must replace these state bits with the climbing bit, not add to them, and
    // drop both the carrier and the momentum.
    f.ch.set_state(0x180000);
    f.ch.set_momentum(500);
    call<character_detach_toggle>(f.m.ctx, 1u);
    EXPECT_EQ(f.ch.state(), 0x400000u);
    EXPECT_EQ(f.o.flags_c(), 0x14u);
    EXPECT_EQ(mount_record(f.m.ctx, ledge_fixture::mount_at).carrier(), 0u);
    EXPECT_EQ(f.ch.momentum(), 0);

    // A leftover angle that the end of the climb has to reset, along with state and flags, when it
    // places the character on the ledge point.
    f.mr.set_angle(0, 77);
    call<character_detach_toggle>(f.m.ctx, 0u);
    EXPECT_EQ(f.ch.state(), 0u);
    EXPECT_EQ(f.o.flags_c(), 0u);
    EXPECT_EQ(f.mr.angle(0), 0);
    EXPECT_EQ(f.mr.commands(), 4u);
    EXPECT_EQ(f.o.position_y(), 4600);
    EXPECT_EQ(f.o.position_z(), 2170);
}

TEST(ledge_climb, ending_on_a_moving_platform_uses_its_current_frame) {
    ledge_fixture f;
    const game_object pl(f.m.ctx, ledge_fixture::platform_at);
    for (u32 i = 0; i < 3; ++i) pl.placement().set_rc(i, i, 4096);
    pl.set_position(0, 1000);
    pl.set_position(1, 4000);
    pl.set_position(2, 2000);
    f.fl.set_floor_ref(0xffffffff);
    f.fl.set_floor_object(pl.at);
    ASSERT_EQ(f.test_at_height(400), 1u);
    // The record holds the ledge as (0, 600, 170) relative to the platform and keeps the address
    // of its frame, not a copy. Ending the climb after the move therefore gives x = 1300 + 0, with
    // y and z unchanged.
    pl.set_position(0, 1300);  // the platform moved on
    call<character_detach_toggle>(f.m.ctx, 0u);
    EXPECT_EQ(f.o.position_x(), 1300);
    EXPECT_EQ(f.o.position_y(), 4600);
    EXPECT_EQ(f.o.position_z(), 2170);
    EXPECT_EQ(call<ledge_climb_rise_time>(f.m.ctx), (u32)ledge_climb(f.m.ctx).rise_time());
}

}  // namespace

/*
 * Runs the guest's motion code on an object in guest memory and checks the state it leaves.
 * Positions are held as fixed point with 12 fraction bits (4096 is one unit) and as whole units; y
 * grows downward, so a jump is a negative speed and gravity adds to it. For a character,
 * character_motion_move turns commands into a direction and a speed, and character_motion_ground
 * takes both and applies slopes, acceleration, friction and gravity. character_motion_settle
 * reacts to what object_ground_follow reports. The calls change the object and its motion record
 * in place, so table-driven tests build a fresh motion_fixture per case.
 */
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// The fixed position starts at 10.5 x 4096 = 43008. Moving to 10 matches its whole part, so the
// half unit survives; moving to 11 does not, and the result is exactly 11 x 4096 = 45056. The last
// argument asks for a reset: 0 leaves momentum and speed as they were, 1 clears both.
TEST(motion_pass, set_position_keeps_the_fraction_of_an_unchanged_whole_part) {
    struct case_ { s32 to; s32 want_fixed; };
    for (case_ c : {case_{10, 43008}, case_{11, 45056}}) {
        motion_fixture f;
        f.mr.set_fixed_position(0, 43008);  // 10.5
        f.mr.set_momentum(0, 77);
        f.mr.set_speed(5);
        const long_vector p(f.m.ctx, 0x80190000);
        p.set_x(c.to);
        p.set_y(-3);
        p.set_z(0);
        call<object_set_position>(f.m.ctx, f.o.at, p.at, 0);
        EXPECT_EQ(f.mr.fixed_position(0), c.want_fixed) << c.to;
        EXPECT_EQ(f.mr.fixed_position(1), -3 * 4096);
        EXPECT_EQ(f.o.position_x(), c.to);
        EXPECT_EQ(f.mr.momentum(0), 77);  // no reset: velocities stay
        EXPECT_EQ(f.mr.speed(), 5);
        call<object_set_position>(f.m.ctx, f.o.at, p.at, 1);
        EXPECT_EQ(f.mr.momentum(0), 0);
        EXPECT_EQ(f.mr.speed(), 0);
        EXPECT_EQ(f.mr.whole_position(1), -3);
    }
}

// With a motion pointer of 0, a write to a motion record field would land at a small guest
// address, so the word at address 8 serves as a tripwire. The reset argument is 1, which with a
// record present clears momentum and speed, so that path is covered too.
TEST(motion_pass, set_position_without_a_motion_record_moves_only_the_object) {
    motion_fixture f;
    f.o.set_motion(0);
    guest_write32(f.m.ctx, 8, 0x12345678);
    const long_vector p(f.m.ctx, 0x80190000);
    p.set_x(5);
    call<object_set_position>(f.m.ctx, f.o.at, p.at, 1);
    EXPECT_EQ(f.o.position_x(), 5);
    EXPECT_EQ(guest_read32(f.m.ctx, 8), 0x12345678u);
}

// A lock other than 0 refuses a push in mode 0, mode 1 gets past the lock, and push_immune refuses
// even in mode 1. An accepted push returns 1, stores its velocity, makes the fifth argument (7)
// the new lock and raises the push command. A refused one must leave the old lock in place and
// raise nothing.
TEST(motion_pass, push_follows_the_lock_and_the_immunity) {
    struct case_ { u8 lock; s32 mode; u32 flags_d; u32 want; };
    const case_ cases[] = {{0, 0, 0, 1}, {3, 0, 0, 0}, {3, 1, 0, 1}, {0, 1, flags_d_bits::push_immune, 0}};
    for (case_ c : cases) {
        motion_fixture f;
        f.mr.set_push_lock(c.lock);
        f.o.set_flags_d(c.flags_d);
        EXPECT_EQ(call<object_push>(f.m.ctx, f.o.at, 100, 200, 300, 7, c.mode), c.want);
        EXPECT_EQ(f.mr.push_velocity(0), c.want ? 100 : 0);
        EXPECT_EQ(f.mr.push_lock(), c.want ? 7 : c.lock);
        EXPECT_EQ(f.mr.commands(), c.want ? motion_cmd::push : 0u);
    }
}

TEST(motion_pass, step_shifts_commands_except_for_flyers) {
    for (u8 type : {0, 1, 2, 4, 5, 3}) {
        motion_fixture f(type);
        // The movers are replaced by stubs, so a change in the command words comes from
        // motion_step itself.
        stub_at<spin_motion_place>();
        stub_at<spin_motion_turn>();
        stub_at<walker_motion_move>();
        stub_at<walker_motion_ground>();
        stub_at<flyer_motion_move>();
        auto& drift = stub_at<flyer_motion_drift>();
        stub_at<projectile_motion_launch>();
        stub_at<projectile_motion_fly>();
        auto& move = stub_at<character_motion_move>();
        auto& ground = stub_at<character_motion_ground>([](guest_context& c) { c.v0() = 0; });
        f.mr.set_commands(0x48);
        call<motion_step>(f.m.ctx, f.o.at);
        // Type 3 keeps its command word standing, while the other types move it into
        // previous_commands and leave 0 behind, so their commands last one step unless they are
        // given again.
        if (type == 3) {
            EXPECT_EQ(f.mr.commands(), 0x48u);
            EXPECT_EQ(drift.calls.size(), 1u);
        } else {
            EXPECT_EQ(f.mr.commands(), 0u) << (int)type;
            EXPECT_EQ(f.mr.previous_commands(), 0x48u);
        }
        if (type == 5) {
            EXPECT_EQ(move.calls.size(), 1u);
            EXPECT_EQ(ground.calls[0].a[1], move.calls[0].a[1]);  // the same direction vector
        }
    }
}

// Rounding goes down, not toward zero: -4097 is just below -1 and becomes -2, where a truncating
// division would give -1, and 8191, just below 2, becomes 1. The three angles differ so that a
// mixed-up axis shows.
TEST(motion_pass, round_position_and_save_previous) {
    motion_fixture f;
    f.mr.set_fixed_position(0, -4097);
    f.mr.set_fixed_position(1, 8191);
    f.mr.set_angle(0, 11);
    f.mr.set_angle(1, 22);
    f.mr.set_angle(2, 33);
    call<motion_round_position>(f.m.ctx, f.o.at);
    call<motion_save_previous>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.mr.whole_position(0), -2);
    EXPECT_EQ(f.mr.whole_position(1), 1);
    EXPECT_EQ(f.mr.previous_angle(0), 11);
    EXPECT_EQ(f.mr.previous_angle(1), 22);
    EXPECT_EQ(f.mr.previous_angle(2), 33);
}

// Step A of the character: forward 32, side 24.
TEST(character_motion, strafing_combines_forward_and_side_speeds) {
    struct case_ { s32 factor; s32 want_speed; };
    // The scale acts on the forward part alone. At 4096 the speed is sqrt(32 x 32 + 24 x 24) = 40;
    // at 2048 forward drops to 16 and sqrt(256 + 576) = 28.8 is cut to 28. Scaling the side speed
    // as well would give 20.
    for (case_ c : {case_{4096, 40}, case_{2048, 28}}) {  // sqrt(832) = 28
        motion_fixture f;
        f.prm.set_forward_speed(32);
        f.prm.set_side_speed(24);
        f.mr.set_speed_scale(c.factor);
        f.mr.set_commands(motion_cmd::forward | motion_cmd::left);
        guest_frame_of<move_locals> fr(f.m.ctx);
        const long_vector dir = fr->direction();
        call<character_motion_move>(f.m.ctx, f.o.at, dir.at, fr->speed_address());
        EXPECT_EQ(fr->speed(), c.want_speed);
        EXPECT_LT(dir.x(), 0);  // to the left of the heading
        EXPECT_GT(dir.z(), 0);
        // The parts 24 and 32 of a speed of 40 give 0.6 x 4096 = 2458 to the left and 0.8 x 4096 =
        // 3277 ahead. Halving the forward part swings the direction further to the side, so these
        // numbers hold just at full scale.
        if (c.factor == 4096) {
            EXPECT_NEAR(dir.x(), -2458, 2);  // 36.87 degrees
            EXPECT_NEAR(dir.z(), 3277, 2);
        }
    }
}

// Turning to the aim point faces the point itself, its height aside: from
// (100, 0, 200) toward (400, 400, -200) the direction (300, -400) is a
// heading of atan2(300, -400) = 143.13 degrees, 1628 units (+z is 0, +x
// 1024), reached in one step at a turn rate past the difference.
TEST(character_motion, turning_to_aim_faces_the_aim_point) {
    motion_fixture f;
    seed_maths_tables(f.m.ctx);
    const s32 at[3] = {100, 0, 200}, aim[3] = {400, 400, -200};
    for (u32 i = 0; i < 3; ++i) {
        f.o.set_position(i, (s16)at[i]);
        f.mr.set_aim(i, aim[i]);
    }
    f.mr.set_turn_rate(4000);
    f.mr.set_commands(motion_cmd::turn_to_aim);
    guest_frame_of<move_locals> fr(f.m.ctx);
    call<character_motion_move>(f.m.ctx, f.o.at, fr->direction().at, fr->speed_address());
    EXPECT_NEAR(f.mr.yaw(), 1628, 2);
}

// Either condition alone must stop the walk: a push lock other than 0, or the ignores_commands
// flag. The forward command and a forward speed of 32 are present both times, so without the block
// the speed would not be 0.
TEST(character_motion, no_walking_while_pushed_or_commands_ignored) {
    for (int k = 0; k < 2; ++k) {
        motion_fixture f;
        f.prm.set_forward_speed(32);
        f.mr.set_commands(motion_cmd::forward);
        if (k == 0) f.mr.set_push_lock(2);
        else f.o.set_flags_c(flags_c_bits::ignores_commands);
        guest_frame_of<move_locals> fr(f.m.ctx);
        call<character_motion_move>(f.m.ctx, f.o.at, fr->direction().at, fr->speed_address());
        EXPECT_EQ((u32)fr->speed(), 0u);
    }
}

// A jump sets the vertical speed to the negated jump speed. In the air the command has no effect
// and the vertical speed stays 0, so a jump cannot be started again in mid-flight.
TEST(character_motion, jump_only_from_the_ground) {
    for (bool airborne : {false, true}) {
        motion_fixture f;
        f.prm.set_jump_speed(0x50000);
        f.mr.set_commands(motion_cmd::jump);
        f.o.set_flags_c(airborne ? flags_c_bits::airborne : 0);
        guest_frame_of<move_locals> fr(f.m.ctx);
        call<character_motion_move>(f.m.ctx, f.o.at, fr->direction().at, fr->speed_address());
        EXPECT_EQ(f.mr.ballistic_y(), airborne ? 0 : -0x50000);
    }
}

// Step B on a slope with normal y -3000: uphill slows by the table, across
// and downhill do not.
TEST(character_motion, slope_slows_only_uphill) {
    const s32 table[5] = {0, 16, 32, 64, 128};
    struct case_ { s32 dir_z; s32 want_speed; };
    // Normal (0, -3000, 2789) leans toward +z, so moving toward -z climbs. t = 849: i = 3, f = 81.
    const s32 p = ((((128 - 64) * 81) >> 8) + 64) * 4096 >> 12;  // 84
    // The table value p is the share of 256 that the climb takes away: (256 - 84) x 40 = 6880, and
    // 6880 >> 8 = 26. The factor 4096 with the shift by 12 in p stands for a direction straight up
    // the slope, which takes the full slowdown.
    const s32 up = ((256 - p) * 40) >> 8;
    for (case_ c : {case_{-4096, up}, case_{4096, 40}}) {
        motion_fixture f;
        for (u32 i = 0; i < 5; ++i) slope_table_b.set(f.m.ctx, i, table[i]);
        f.floor_at(0, -3000);
        f.g.set_normal(2, 2789);
        // An acceleration far above 40 lets the speed reach its target within one call, so the
        // checked value shows the slope factor and not a stage of speeding up.
        f.prm.set_acceleration(1000);
        guest_frame_of<move_locals> fr(f.m.ctx);
        const long_vector dir = fr->direction();
        dir.set_z(c.dir_z);
        call<character_motion_ground>(f.m.ctx, f.o.at, dir.at, 40);
        EXPECT_EQ(f.mr.speed(), c.want_speed) << c.dir_z;
    }
    // The slope rule holds for normals with -3848 <= y < -2896: at both ends and one past each,
    // climbing straight up at speed 40 with the table 64, 80, 96, 112, 128.
    const s32 steep_table[5] = {64, 80, 96, 112, 128};
    struct steepness_case {
        s32 ny, want_speed;
    };
    // The outer rows give t = 0 and t = 953, one past the range on either side, and keep the full
    // 40. The inner rows come to 7680 >> 8 = 30 and 5320 >> 8 = 20.
    const steepness_case steepness[] = {
        {-3849, 40},
        {-3848, (192 * 40) >> 8},  // t = 1: i = 0, f = 1, p = 64
        {-2897, (133 * 40) >> 8},  // t = 952: i = 3, f = 184, p = 112 + (16 x 184 >> 8) = 123
        {-2896, 40},
    };
    for (auto c : steepness) {
        motion_fixture f;
        for (u32 i = 0; i < 5; ++i) slope_table_b.set(f.m.ctx, i, steep_table[i]);
        f.floor_at(0, c.ny);
        // The sideways part of the normal is 1000 here instead of 2789, yet the expected speeds
        // use the whole of p: the direction of the lean counts, not its size.
        f.g.set_normal(2, 1000);
        f.prm.set_acceleration(1000);
        guest_frame_of<move_locals> fr(f.m.ctx);
        const long_vector dir = fr->direction();
        dir.set_z(-4096);
        call<character_motion_ground>(f.m.ctx, f.o.at, dir.at, 40);
        EXPECT_EQ(f.mr.speed(), c.want_speed) << c.ny;
    }
    // t = ny + 3849: with 256 between the first two table points each unit of t shows, at
    // the gentlest slope t = 1 (p = 1 of 256) takes 4 off a speed of 1024.
    {
        // The expected speed is (255 x 1024) >> 8 = 1020. A t one too small would leave 1024 and
        // one too large would give 1016, so an offset wrong by one is caught.
        const s32 fine_table[5] = {0, 256, 512, 768, 1024};
        motion_fixture f;
        for (u32 i = 0; i < 5; ++i) slope_table_b.set(f.m.ctx, i, fine_table[i]);
        f.floor_at(0, -3848);
        f.g.set_normal(2, 1000);
        f.prm.set_acceleration(2000);
        guest_frame_of<move_locals> fr(f.m.ctx);
        const long_vector dir = fr->direction();
        dir.set_z(-4096);
        call<character_motion_ground>(f.m.ctx, f.o.at, dir.at, 1024);
        EXPECT_EQ(f.mr.speed(), 1020);
    }
    motion_fixture f;  // across the slope
    for (u32 i = 0; i < 5; ++i) slope_table_b.set(f.m.ctx, i, table[i]);
    f.floor_at(0, -3000);
    f.g.set_normal(2, 2789);
    f.prm.set_acceleration(1000);
    guest_frame_of<move_locals> fr(f.m.ctx);
    const long_vector dir = fr->direction();
    // The normal leans along z alone, so a direction along x is at right angles to the lean:
    // nothing is climbed and the speed stays whole.
    dir.set_x(4096);
    call<character_motion_ground>(f.m.ctx, f.o.at, dir.at, 40);
    EXPECT_EQ(f.mr.speed(), 40);
}

TEST(character_motion, release_turns_a_fast_run_into_sliding_momentum) {
    {
        motion_fixture f;
        f.prm.set_forward_speed(20);
        f.prm.set_acceleration(3);
        f.mr.set_speed(30);
        // The requested speed is 0, so the slide takes its direction from the stored move
        // direction: 4096 x 30 along z is both the momentum and the distance covered in the frame.
        f.mr.set_move_direction(2, 4096);
        f.o.set_flags_c(flags_c_bits::no_gravity);
        guest_frame_of<move_locals> fr(f.m.ctx);
        call<character_motion_ground>(f.m.ctx, f.o.at, fr->direction().at, 0);
        EXPECT_EQ(f.mr.speed(), 0);
        // 30 units slid this frame, then friction takes 10 units off the momentum.
        EXPECT_EQ(f.mr.fixed_position(2), 30 * 4096);
        EXPECT_EQ(f.mr.momentum(2), 20 * 4096);
    }
    // At or below the forward speed it decelerates instead, down to 0 (a
    // speed of 1 is a speed too).
    for (s32 speed : {30, 1}) {
        motion_fixture g;
        g.prm.set_forward_speed(40);
        g.prm.set_acceleration(3);
        g.mr.set_speed(speed);
        guest_frame_of<move_locals> fr(g.m.ctx);
        call<character_motion_ground>(g.m.ctx, g.o.at, fr->direction().at, 0);
        // 30 drops by the acceleration to 27, while 1 - 3 would be negative and is held at 0.
        // Neither case may leave momentum behind.
        EXPECT_EQ(g.mr.speed(), speed == 30 ? 27 : 0);
        EXPECT_EQ(g.mr.momentum(2), 0);
    }
}

// The limit is tested before gravity is added, not after. 0x9bfff is one short of 0x9c000, so it
// still gets the whole step and ends past the limit; 0x9c000 gets none. A fall can therefore
// exceed the limit, but by less than one step of gravity.
TEST(character_motion, gravity_stops_at_the_terminal_speed) {
    struct case_ { s32 v; s32 want; };
    for (case_ c : {case_{0x9bfff, 0x9bfff + default_gravity}, case_{0x9c000, 0x9c000}}) {
        motion_fixture f;
        f.o.set_flags_c(flags_c_bits::airborne);
        f.mr.set_ballistic_y(c.v);
        guest_frame_of<move_locals> fr(f.m.ctx);
        call<character_motion_ground>(f.m.ctx, f.o.at, fr->direction().at, 0);
        EXPECT_EQ(f.mr.ballistic_y(), c.want);
    }
}

// The settle step with the ground follow standing in.
struct settle_case {
    // What object_ground_follow is made to return. Bit 2 goes with ground contact and ends the
    // airborne state; 0 means that nothing was touched.
    u32 contact;
    u32 flags_c;
    s32 v;
    // The character is placed at y = 0, so this is also the distance down to the floor.
    s16 floor_y;
    u32 floor_flags;
    u32 want_flags_c;  // of airborne | hard landing | edge held
    s32 want_v;
    bool killed;
};

TEST(character_motion, settle_landing_bouncing_and_fall_death) {
    using namespace flags_c_bits;
    // Landing above 0x75000 is hard, landing at exactly 0x75000 is not. With bounces set, 0x80000
    // is thrown back up at 0x68000 without a hard landing, while 0x40000 comes to rest; airborne
    // is cleared both times. A fall at 0x9c000 kills when the floor is more than 2000 below, and
    // with deadly_drop already at 1500.
    const settle_case cases[] = {
        {2, airborne, 0x75001, 0, 0, hard_landing, 0, false},
        {2, airborne, 0x75000, 0, 0, 0, 0, false},
        {2, airborne | bounces, 0x80000, 0, 0, 0, -0x68000, false},
        {2, airborne | bounces, 0x40000, 0, 0, 0, 0, false},
        {0, airborne, 0x9c000, 2500, 0, airborne, 0x9c000, true},
        {0, airborne, 0x9c000, 1500, 0, airborne, 0x9c000, false},
        {0, airborne, 0x9c000, 1500, floor_bits::deadly_drop, airborne, 0x9c000, true},
        // At the terminal speed itself no fall kills; a floor 2000 below spares, 2001 does not.
        {0, airborne, 0x9bfff, 2500, 0, airborne, 0x9bfff, false},
        {0, airborne, 0x9c000, 2000, 0, airborne, 0x9c000, false},
        {0, airborne, 0x9c000, 2001, 0, airborne, 0x9c000, true},
    };
    for (const settle_case& c : cases) {
        motion_fixture f;
        f.place(0, 0, 0);
        f.floor_at(c.floor_y);
        f.g.set_floor_flags(c.floor_flags);
        f.o.set_flags_c(c.flags_c);
        f.mr.set_ballistic_y(c.v);
        f.log.watch(object_ground_follow::address, c.contact);
        f.log.watch(character_kill::address);
        f.log.watch(object_post_hit::address);
        call<character_motion_settle>(f.m.ctx, f.o.at);
        // The bounces bit is part of the mask and must come through unchanged, so the expectation
        // takes it over from the input.
        EXPECT_EQ(f.o.flags_c() & (airborne | hard_landing | edge_held | bounces), c.want_flags_c | (c.flags_c & bounces))
            << c.v;
        EXPECT_EQ(f.mr.ballistic_y(), c.want_v) << c.v;
        EXPECT_EQ(f.log.to(character_kill::address).size(), c.killed ? 1u : 0u) << c.floor_y;
    }
}

TEST(character_motion, walking_off_a_ledge_is_held_or_climbs_down) {
    for (int climb : {0, 1}) {
        motion_fixture f;
        entity_record(f.m.ctx, f.motion_fixture::entity_at).set_type(0);  // the hero
        f.place(10, 0, 20);
        // The pass began at x = 7 and the object now stands at 10; the two differ so that the
        // check on position_x can tell a step back from no change at all.
        f.mr.set_whole_position(0, 7);
        f.mr.set_speed(5);
        f.floor_at(0, -4096, 0);  // no floor
        f.ch.set_action_request(no_action_request);
        weapon_inventory(f.m.ctx).set_current_weapon((s32)no_weapon);
        f.log.watch(object_ground_follow::address, 4);
        f.log.watch(edge_climb_down_test::address, (u32)climb);
        // The answer writes 1234 into the y angle of the vector passed as the third argument. When
        // the hero climbs down, the same number has to turn up as the aim heading.
        f.log.watch(angles_toward_point::address, 0,
                    [](guest_context& c) { short_vector(c, c.a2()).set_y(1234); });
        call<character_motion_settle>(f.m.ctx, f.o.at);
        // Request 40 goes with climbing down and 16 with being held, and edge_held marks just the
        // latter. In both cases the step is undone and the character does not become airborne, so
        // a ledge does not start a fall here.
        EXPECT_EQ(f.ch.action_request(), climb ? 40u : 16u);
        EXPECT_EQ(f.o.has_flags_c(flags_c_bits::edge_held), climb == 0);
        EXPECT_FALSE(f.o.has_flags_c(flags_c_bits::airborne));
        EXPECT_EQ(f.o.position_x(), 7);  // back to where the pass started
        EXPECT_EQ(f.mr.speed(), 0);      // stopped
        if (climb) {
            EXPECT_EQ(f.mr.aim_heading(), 1234);
        }
    }
}

TEST(character_motion, footing_ahead_cancels_the_edge_hold) {
    // Footing ahead is a floor less than 500 below: 499 cancels the hold, 500 does not.
    for (s16 ahead : {(s16)499, (s16)500}) {
        motion_fixture f;
        f.place(0, 0, 0);
        f.floor_at(0, -4096, 0);
        f.log.watch(object_ground_follow::address, 8 | 2);
        f.log.watch(floor_under_point_find::address, 0x80190000);
        // The floor search answers with the address of this record. The character is at y = 0, so
        // point_y is the depth of the floor ahead.
        ground_record(f.m.ctx, 0x80190000).set_point_y(ahead);
        auto& action = stub_at<character_request_action>();
        call<character_motion_settle>(f.m.ctx, f.o.at);
        EXPECT_EQ(action.calls.size(), ahead == 500 ? 1u : 0u) << ahead;
    }
}

// The floor under the character holds it when it lies 500 or more below.
TEST(character_motion, a_floor_500_below_is_an_edge) {
    for (s16 below : {(s16)499, (s16)500}) {
        motion_fixture f;
        f.place(0, 0, 0);
        f.floor_at(below);
        // No contact bit is reported, so the outcome rests on the depth of the floor alone.
        f.log.watch(object_ground_follow::address, 0);
        auto& action = stub_at<character_request_action>();
        call<character_motion_settle>(f.m.ctx, f.o.at);
        EXPECT_EQ(action.calls.size(), below == 500 ? 1u : 0u) << below;
        EXPECT_EQ(f.o.has_flags_c(flags_c_bits::edge_held), below == 500) << below;
    }
}

// The message is built in the fixed guest record hit_damage_message and handed over by address as
// the third argument. Its impact point is copied from the ground record, x and y as one packed
// word and z apart.
TEST(character_motion, damaging_ground_posts_a_hit) {
    motion_fixture f;
    f.floor_at(-7);
    f.g.set_point_xy(0x00050003);
    f.g.set_point_z(9);
    f.o.set_flags_d(flags_d_bits::damaging_ground);
    f.log.watch(object_ground_follow::address, 2);
    f.log.watch(object_post_hit::address);
    call<character_motion_settle>(f.m.ctx, f.o.at);
    const auto hits = f.log.to(object_post_hit::address);
    // This has to be an ASSERT: the lines below index hits[0], which does not exist when no hit
    // was posted.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].a0, 0u);
    const damage_message d = hit_damage_message(f.m.ctx);
    EXPECT_EQ(hits[0].a2, hit_damage_message.address);
    EXPECT_EQ(d.flags(), 8u);
    EXPECT_EQ(d.damage(), 0x700a);
    EXPECT_EQ(d.info(), 6);
    EXPECT_EQ(d.impact_xy(), 0x00050003u);
    EXPECT_EQ(d.impact_z(), 9);
}

// The arc's inputs and outputs on the guest stack.
struct arc_locals : guest_record {
    // Three vectors of 12 bytes lie at 24, 36 and 48, and the gravity word at 60 closes the frame
    // at 64 bytes. The first 24 bytes carry no field. A change in a field's size must be carried
    // through both the offsets and this sum.
    static constexpr u32 record_size = 24 + 3 * long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, a, 24);
    GUEST_SUBRECORD(long_vector, b, 36);
    GUEST_SUBRECORD(long_vector, out, 48);
    GUEST_FIELD(s32, gravity, 60);
    using guest_record::guest_record;
};

TEST(character_motion, arc_with_zero_speed_takes_the_processor_quotient) {
    motion_fixture f;
    // 4096 x sin 45 is 2896 and the cosine is the same, so the order of the two halves does not
    // matter here.
    sine_cosine_table.set(f.m.ctx, 512, (2896u << 16) | 2896u);  // 45 degrees
    guest_frame_of<arc_locals> fr(f.m.ctx);
    const long_vector a = fr->a(), b = fr->b(), out = fr->out();
    const u32 g = fr->gravity_address();
    // With a at the origin this is a 3-4-5 triangle: the distance is 500 and the direction parts
    // are 0.6 and 0.8.
    b.set_x(300);
    b.set_z(400);
    call<motion_arc_to_point>(f.m.ctx, a.at, b.at, 512, 10, out.at, g);
    EXPECT_EQ(out.y(), -40960);          // -(10 x tan 45)
    EXPECT_EQ(out.x(), (2458 * 10));     // 0.6 x 4096 x 10
    // Worked through: -40960 x 500 / 10 = -2048000, >> 4 = -128000, negated 128000, times 100 >> 6
    // = 1. The whole-number quotient 128000 / 250000 is 0, so the expected gravity is 0 too.
    EXPECT_EQ((s32)guest_read32(f.m.ctx, g), (((100 >> 6) * (0 - ((-40960 * 500 / 10) >> 4))) / 250000) << 11);
    call<motion_arc_to_point>(f.m.ctx, a.at, b.at, 512, 0, out.at, g);  // h = 0: no crash
    EXPECT_EQ(out.x(), 0);
}

}  // namespace

/*
 * Checks how a desired speed and heading become motion: current speed, speed factor, state bits,
 * events and motion commands. The fixture gives the character a private block and a short speed
 * curve, and the tests run the normal move step, the aim-locked move or the small helpers on it.
 * The speed found by the step goes through the curve to give the factor, so expected factors are
 * written as speed times 32. Where a test takes several steps, each one starts from the speed and
 * counters the last one left.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/records/aim_targets.h"
#include "game/records/player_private_fields.h"
#include "game/records/short_vector.h"
#include "tests/game/main/motion_fixture.h"

namespace {

struct move_fixture : motion_fixture {
    static constexpr u32 private_at = 0x80182000, curve = player_speed_curve;
    // This view must name the same address that the constructor stores as the object's private
    // block, or the tests would read flags the game code never touches.
    aim_targets aim = player_private(m.ctx, private_at).weapon_state();
    move_fixture() {
        o.set_private_block(private_at);
        current_object.set(m.ctx, o.at);
        // speed factor = 32 x speed: (0, 0), (128, 4096), (1000, 4096)
        const s32 pairs[] = {0, 0, 128, 4096, 1000, 4096};
        // Each pair is a speed and its factor, stored as two 32-bit words, so the six values fill
        // 24 bytes.
        for (u32 i = 0; i < 6; ++i) guest_write32(m.ctx, curve + 4 * i, (u32)pairs[i]);
    }
    void step(u32 aim_lock = 0) { call<player_move_step>(m.ctx, o.at, aim_lock); }
};

TEST(player_move, dpad_start_runs_at_once) {
    move_fixture f;
    f.ch.set_desired_speed(60);  // d-pad input: no analog flag
    f.step();
    // Without the analog flag the desired 60 is not used as a start speed: the character goes
    // straight to 127, and the step sets the analog flag itself.
    EXPECT_EQ(f.ch.current_speed(), 127);
    EXPECT_EQ(player_input_flags(f.m.ctx), input_flag::analog | input_flag::full_speed);
    EXPECT_EQ(player_frame_events(f.m.ctx), character_event::running);
    EXPECT_EQ(player_motion_events(f.m.ctx), 0x88u);
    EXPECT_EQ(f.ch.state() & 0x30, character_state::running);
    EXPECT_EQ(f.ch.running_frames(), 1u);
    EXPECT_EQ(f.mr.speed_scale(), 127 * 32);
    EXPECT_TRUE(f.o.has_flags_d(flags_d_bits::moving));
}

TEST(player_move, analog_start_jumps_to_the_desired_speed_and_walks) {
    move_fixture f;
    player_input_flags.set(f.m.ctx, input_flag::analog);
    f.ch.set_desired_speed(40);
    f.step();
    // A start takes the desired speed in one go; the ramp applies from the second step, so 40 goes
    // to 45 and not to 60.
    EXPECT_EQ(f.ch.current_speed(), 40);
    EXPECT_EQ(f.ch.state() & 0x30, character_state::walking);
    EXPECT_EQ(player_frame_events(f.m.ctx), character_event::walking);
    EXPECT_EQ(player_motion_events(f.m.ctx), motion_cmd::forward);
    EXPECT_EQ(f.mr.speed_scale(), 40 * 32);
    f.ch.set_desired_speed(60);
    f.step();
    EXPECT_EQ(f.ch.current_speed(), 45);  // ramps by 5 once moving
}

TEST(player_move, big_turn_at_a_standing_start_turns_in_place) {
    for (bool crouch : {false, true}) {
        move_fixture f;
        f.ch.set_desired_heading(1024);
        f.ch.set_desired_speed(60);
        if (crouch) f.ch.set_state(character_state::crouching);
        f.step();
        EXPECT_EQ(player_input_flags(f.m.ctx) & input_flag::turning, input_flag::turning);
        EXPECT_EQ(player_frame_events(f.m.ctx) & character_event::turn_in_place, character_event::turn_in_place);
        // Crouching turns at a quarter of the standing rate, 75 against 300.
        EXPECT_EQ(f.ch.frame_turn_rate(), crouch ? 75 : 300);
        EXPECT_EQ(f.ch.turn_heading(), 1024);
        EXPECT_EQ(f.ch.frames_since_stop(), 0u);
        // the ramp runs from 0 with half the desired speed (d-pad 127 -> 63, crouch 125 -> 62)
        EXPECT_EQ(f.ch.current_speed(), crouch ? 62 : 63);
    }
}

TEST(player_move, blocked_quadrant_stands_still) {
    struct case_ { s32 heading; s16 yaw; bool stands; };
    // The gap is measured round the circle: from 3900 to 100 is 296, not 3800, so the first case
    // stands. A gap of 800 is outside the blocked part and the character starts off.
    for (case_ c : {case_{100, 3900, true}, case_{800, 0, false}}) {
        move_fixture f;
        f.ch.set_state(character_state::countdown_stopped);
        f.ch.set_desired_heading(c.heading);
        f.mr.set_yaw(c.yaw);
        f.ch.set_desired_speed(60);
        player_yaw.set(f.m.ctx, (u32)c.heading);
        f.step();
        EXPECT_EQ(f.ch.idle_frames(), c.stands ? 1u : 0u) << c.heading;
    }
}

TEST(player_move, brake_after_a_long_run_on_the_fourth_idle_frame) {
    struct case_ { u32 run; s32 veto; bool brake; };
    // Thirty running frames are the least that earn a brake. The veto row has a long enough run
    // and differs only in the veto.
    for (case_ c : {case_{30, 0, true}, case_{29, 0, false}, case_{30, 2, false}}) {
        move_fixture f;
        f.ch.set_running_frames(c.run);
        f.ch.set_walking_frames(5);
        for (int i = 0; i < 4; ++i) {
            // Checked before each step, so a brake after the first, second or third idle frame
            // fails here.
            EXPECT_FALSE(f.o.has_flags_c(flags_c_bits::brake));
            // The step resets the veto to 0, so it has to be written again for each frame.
            player_brake_veto.set(f.m.ctx, c.veto);
            f.step();
        }
        EXPECT_EQ(f.o.has_flags_c(flags_c_bits::brake), c.brake) << c.run;
        EXPECT_EQ(f.ch.running_frames(), 0u);
        // A veto also keeps the walking count, although the running count is cleared either way.
        EXPECT_EQ(f.ch.walking_frames(), c.veto ? 5u : 0u);
        EXPECT_EQ(player_brake_veto(f.m.ctx), 0);
    }
}

TEST(player_move, negative_speed_gives_factor_zero) {
    {
        move_fixture f;
        f.ch.set_current_speed(-4);
        f.ch.set_desired_speed(0);
        f.mr.set_speed_scale(4096);
        // the stop path sets the speed to 0 first: test the factor rule through a stop event on a moving frame
        f.step();
        // One stopping step takes a quarter off the factor: 4096 - 1024 = 3072.
        EXPECT_EQ(f.mr.speed_scale(), 3072);
    }
    move_fixture g;
    player_input_flags.set(g.m.ctx, input_flag::analog);
    // A count above 0 makes this a frame in motion, not a standing start, so the speed is ramped
    // and not replaced.
    g.ch.set_frames_since_stop(3);
    g.ch.set_current_speed(-40);
    g.ch.set_desired_speed(1);
    g.ch.set_limits(move_limit::deceleration | move_limit::acceleration);
    g.ch.set_acceleration(-50);
    g.step();
    EXPECT_EQ(g.ch.current_speed(), -90);
    // -40 with an acceleration of -50 gives -90. The factor is held at 0 and does not turn into
    // -2880.
    EXPECT_EQ(g.mr.speed_scale(), 0);
}

TEST(player_move, aim_lock_walks_toward_or_backs_away) {
    struct case_ { s32 d; bool toward; };
    // The forward range runs from -1421 to 626, which is 2048 values or half the circle, but it is
    // not centred on the target. The four cases are its two ends and the first value beyond each.
    for (case_ c : {case_{626, true}, case_{627, false}, case_{-1421, true}, case_{-1422, false}}) {
        move_fixture f;
        const s32 target_yaw = 2048;
        f.log.watch(angles_toward_point::address, 0,
                    [](guest_context& ctx) { short_vector(ctx, ctx.a2()).set_y(2048); });
        f.ch.set_desired_speed(40);
        f.ch.set_desired_heading((target_yaw - c.d) & 0xfff);
        player_yaw.set(f.m.ctx, (u32)((target_yaw - c.d) & 0xfff));
        // The player already faces the way the move needs, along the heading to walk or opposite
        // to it to back away; otherwise the move would turn first and give no command.
        player_yaw.set(f.m.ctx, (u32)(c.toward ? f.ch.desired_heading() : (f.ch.desired_heading() - 2048) & 0xfff));
        call<player_aim_move>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.mr.commands() & 0x18, c.toward ? motion_cmd::forward : motion_cmd::backward) << c.d;
        EXPECT_EQ(f.ch.events() & 0x28, c.toward ? character_event::walking : character_event::backing) << c.d;
        // The factor is a fixed 3072 here; the curve would give 1280 for a speed of 40.
        EXPECT_EQ(f.mr.speed_scale(), 3072);
        EXPECT_EQ(f.aim.flags(), aim_bits::free_aim);
        EXPECT_TRUE(f.o.has_flags_d(flags_d_bits::aim_moving));
    }
}

TEST(player_move, aim_lock_turns_first_when_facing_away) {
    move_fixture f;
    f.log.watch(angles_toward_point::address, 0, [](guest_context& ctx) { short_vector(ctx, ctx.a2()).set_y(2048); });
    f.ch.set_desired_speed(40);
    f.ch.set_desired_heading(2048);
    // The heading points straight at the target, so the choice is to walk, but the player faces
    // half a circle away and no command is given yet.
    player_yaw.set(f.m.ctx, 0);
    call<player_aim_move>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.mr.commands(), 0u);
    EXPECT_EQ(f.ch.desired_heading(), 2048);
    EXPECT_EQ(player_yaw(f.m.ctx), 0u);
}

TEST(player_move, speed_limits_and_lookup) {
    move_fixture f;
    f.ch.set_limits(move_limit::min_speed | move_limit::max_speed);
    f.ch.set_min_speed(30);
    f.ch.set_max_speed(100);
    struct case_ { u32 in, out; };
    for (case_ c : {case_{10, 30}, case_{50, 50}, case_{120, 100}}) {
        f.ch.set_desired_speed(c.in);
        player_input_flags.set(f.m.ctx, 0);
        call<player_speed_limits>(f.m.ctx, f.ch.at);
        EXPECT_EQ(f.ch.desired_speed(), c.out);
        // A speed changed by a limit is marked analog, the flag whose absence makes a start jump
        // to 127.
        EXPECT_EQ(player_input_flags(f.m.ctx), c.in == c.out ? 0u : input_flag::analog);
    }
    struct look { s16 x; s32 y; };
    for (look c : {look{0, 0}, look{1, 32}, look{127, 4064}, look{128, 4096}, look{500, 4096}})
        EXPECT_EQ((s32)call<piecewise_linear_lookup>(f.m.ctx, move_fixture::curve, (u32)c.x), c.y) << c.x;
    // The argument is read as a signed 16-bit number, so 0xffff is -1 and takes the factor of the
    // first pair, not the last.
    EXPECT_EQ((s32)call<piecewise_linear_lookup>(f.m.ctx, move_fixture::curve, 0xffffu), 0);  // -1: below the first pair
}

}  // namespace

/*
 * Runs the step that steers the player character and checks the words it leaves in guest memory.
 * The fixture builds a player with a small direction table, a control yaw and a call recorder;
 * each case then writes input and character fields, runs one guest routine and reads the fields
 * back. Some tests go through the whole character step, others call the move-input or turn-input
 * routine directly. State carries over between calls on one fixture, so the order of calls matters
 * wherever a test makes several.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/records/input_action.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// Angles here have 4096 units to the circle. Held bits of 1 lead to entry 4 of the direction
// table, the one entry with a direction, and the move input adds the control yaw to it: 1024 +
// 2000 = 3024. The other entries hold -1.
struct control_fixture : motion_fixture {
    static constexpr u32 bindings = 0x80182000, dpad_lock = 0x80182100;
    call_recorder calls;
    control_fixture() {
        input_bindings.set(m.ctx, bindings);
        binding_table(m.ctx, bindings).set_action(binding_dpad_lock, dpad_lock);
        player_object.set(m.ctx, o.at);
        entity_record(m.ctx, motion_fixture::entity_at).set_type(0);
        for (u32 i = 0; i < 16; ++i) dpad_direction_table.set(m.ctx, i, -1);
        dpad_direction_table.set(m.ctx, 4, 1024);
        game_flow(m.ctx).set_control_yaw(2000);
        calls.watch_all({character_grab_probe::address, player_control_update::address, object_lookup::address});
    }
    void control() { call<character_control>(m.ctx, o.at); }
};

TEST(player_control, momentum_approaches_a_quarter_of_the_gap) {
    struct case_ { u32 running, walking; u16 from; int frames; u16 want; };
    // A quarter of the gap is rounded down, so the end value depends on the side it starts from.
    // Rising to 4096 stops at 4093, as a quarter of 3 is 0; falling goes on to 4096 exactly, as a
    // quarter of -1 rounds to -1. In the same way running ends at 10497, 3 short of 10500.
    const case_ cases[] = {{0, 1, 0, 40, 4093}, {0, 1, 10500, 60, 4096}, {1, 0, 0, 60, 10497}, {0, 0, 10500, 60, 0}};
    for (case_ c : cases) {
        control_fixture f;
        f.ch.set_momentum(c.from);
        for (int i = 0; i < c.frames; ++i) {
            // Both counters are written before each step, so the target stays the same whatever
            // the step does to them.
            f.ch.set_running_frames(c.running);
            f.ch.set_walking_frames(c.walking);
            f.control();
        }
        EXPECT_EQ(f.ch.momentum(), c.want) << c.from;
    }
}

TEST(player_control, control_goes_to_the_unheld_player_only) {
    struct case_ { s32 lock; bool is_player; u32 hold; s16 escape; u32 request; bool controlled; };
    // The first row is the controlled case and each later row changes one condition. Requests 41
    // and 42 withhold control, while 43 lets it through.
    const case_ cases[] = {{0, true, 0, 0, 0, true},   {1, true, 0, 0, 0, false}, {0, false, 0, 0, 0, false},
                           {0, true, 2, 0, 0, false},  {0, true, 0, 1, 0, false}, {0, true, 0, 0, 41, false},
                           {0, true, 0, 0, 42, false}, {0, true, 0, 0, 43, true}};
    for (case_ c : cases) {
        control_fixture f;
        game_progress(f.m.ctx).set_state_counter(c.lock);
        if (!c.is_player) player_object.set(f.m.ctx, 0x80170000);
        f.ch.set_hold_flags(c.hold);
        f.ch.set_escape_count(c.escape);
        f.ch.set_action_request(c.request);
        f.ch.set_state(character_state::reset | 0x30);
        f.control();
        EXPECT_EQ(f.calls.to(player_control_update::address).size(), c.controlled ? 1u : 0u) << c.request;
        EXPECT_EQ(f.ch.idle_frames(), c.controlled ? 0u : 1u);
        EXPECT_EQ(f.ch.state(), 0x30u);  // the reset bit goes at the end of every step
        // The shared copy of the state still has the reset bit, so it is taken before the step
        // clears that bit in the character.
        EXPECT_EQ(player_state_now(f.m.ctx), character_state::reset | 0x30);
    }
}

TEST(player_control, hold_keep_alive_forgets_a_vanished_object) {
    struct case_ { u32 lookup; s32 keep; s32 want_keep; u32 want_held; };
    // A found object costs one count a step (5 to 4) and stays held. A failed lookup drops the
    // count to 0 at once, and a count of 1 runs out even though the object is still there; both
    // clear the held object and leave the holding bit off.
    for (case_ c : {case_{0x80170000, 5, 4, 9}, case_{0, 5, 0, 0}, case_{0x80170000, 1, 0, 0}}) {
        control_fixture f;
        f.calls.watch(object_lookup::address, c.lookup);
        f.ch.set_held_object(9);
        f.ch.set_held_id(77);
        f.ch.set_hold_keep_alive(c.keep);
        f.control();
        EXPECT_EQ(f.ch.hold_keep_alive(), c.want_keep);
        EXPECT_EQ(f.ch.held_object(), c.want_held);
        EXPECT_EQ((f.ch.state() & character_state::holding) != 0, c.want_keep > 0);
    }
}

TEST(player_control, stick_below_30_falls_back_to_the_dpad) {
    struct case_ { u16 magnitude; u16 buttons; u32 want_speed; s32 want_heading; u32 want_flags; };
    // The d-pad is pressed in the second row too, yet at 30 the stick takes over, with its own
    // magnitude as speed and the analog flag set. With no input the remembered heading 333 comes
    // back as it is, without the control yaw.
    const case_ cases[] = {{29, 1, 124, (1024 + 2000) & 0xfff, 0}, {30, 1, 30, (500 + 2000) & 0xfff, 1},
                           {29, 0, 0, 333, 0}};
    for (case_ c : cases) {
        control_fixture f;
        game_flow(f.m.ctx).set_pad_mode(pad_mode_analog);
        game_flow(f.m.ctx).set_stick_magnitude(c.magnitude);
        game_flow(f.m.ctx).set_stick_angle(500);
        input_held_bits.set(f.m.ctx, c.buttons);
        f.ch.set_remembered_heading(333);
        call<player_move_input>(f.m.ctx, f.ch.at);
        EXPECT_EQ(f.ch.desired_speed(), c.want_speed) << c.magnitude;
        EXPECT_EQ(f.ch.desired_heading(), c.want_heading);
        EXPECT_EQ(player_input_flags(f.m.ctx), c.want_flags);
        EXPECT_EQ(f.ch.speed_copy(), c.want_speed);
    }
}

TEST(player_control, dpad_lock_takes_entry_zero) {
    control_fixture f;
    dpad_direction_table.set(f.m.ctx, 0, 100);
    input_held_bits.set(f.m.ctx, 1);
    // The same held bits would give entry 4 and 1024 without the lock.
    input_action(f.m.ctx, control_fixture::dpad_lock).set_state(input_action_held);
    call<player_move_input>(f.m.ctx, f.ch.at);
    EXPECT_EQ(f.ch.desired_heading(), (100 + 2000) & 0xfff);
    EXPECT_EQ(f.ch.desired_speed(), 124u);
}

TEST(player_control, stick_spring_back_keeps_the_push) {
    control_fixture f;
    game_flow(f.m.ctx).set_pad_mode(pad_mode_analog);
    game_flow(f.m.ctx).set_stick_angle(0);
    game_flow(f.m.ctx).set_stick_magnitude(100);
    call<player_move_input>(f.m.ctx, f.ch.at);
    game_flow(f.m.ctx).set_stick_angle(2048);  // springs back through the other side
    // The peak of 100 drops by 8 to 92. As 91 is below that, the angle on the far side is ignored
    // and the first push keeps its speed and heading.
    game_flow(f.m.ctx).set_stick_magnitude(91);
    call<player_move_input>(f.m.ctx, f.ch.at);
    EXPECT_EQ(f.ch.desired_speed(), 100u);
    EXPECT_EQ(f.ch.desired_heading(), 2000);
    EXPECT_EQ(f.ch.peak_speed(), 92u);
    game_flow(f.m.ctx).set_stick_magnitude(84);  // within 8 of the peak: a new push
    call<player_move_input>(f.m.ctx, f.ch.at);
    EXPECT_EQ(f.ch.desired_speed(), 84u);
    EXPECT_EQ(f.ch.desired_heading(), (2048 + 2000) & 0xfff);
}

TEST(player_control, turn_input_counts_clearly_new_directions) {
    control_fixture f;
    f.ch.set_last_direction(no_input_direction);
    game_flow(f.m.ctx).set_pad_mode(pad_mode_analog);
    game_flow(f.m.ctx).set_stick_magnitude(65);
    game_flow(f.m.ctx).set_stick_angle(3000);
    input_held_bits.set(f.m.ctx, 1);  // the d-pad wins over the stick
    EXPECT_EQ(call<player_turn_input>(f.m.ctx, f.ch.at), 1u);
    // The direction is stored without the control yaw, unlike the desired heading.
    EXPECT_EQ(f.ch.last_direction(), 1024);
    input_held_bits.set(f.m.ctx, 0);
    game_flow(f.m.ctx).set_stick_angle(1024 + 1399);
    EXPECT_EQ(call<player_turn_input>(f.m.ctx, f.ch.at), 0u);
    // This counts only because the refused 2423 did not replace 1024 as the last direction;
    // against 2423 the gap would be 1, not 1400.
    game_flow(f.m.ctx).set_stick_angle(1024 + 1400);
    EXPECT_EQ(call<player_turn_input>(f.m.ctx, f.ch.at), 1u);
    game_flow(f.m.ctx).set_stick_magnitude(64);  // not above 64: no direction
    // Angle 0 is 1672 away from 2424 round the circle, far enough to count, so the magnitude alone
    // refuses it.
    game_flow(f.m.ctx).set_stick_angle(0);
    EXPECT_EQ(call<player_turn_input>(f.m.ctx, f.ch.at), 0u);
}

TEST(player_control, escape_count_runs_down_with_new_directions) {
    control_fixture f;
    f.ch.set_escape_count(2);
    f.ch.set_last_direction(no_input_direction);
    input_held_bits.set(f.m.ctx, 1);
    // Bit 0 of the mode is cleared by the step and bit 2 must survive, hence 5 becomes 4.
    f.ch.set_mode(4 | 1);
    f.control();
    EXPECT_EQ(f.ch.escape_count(), 1);
    EXPECT_EQ(f.mr.turn_rate(), 300);
    EXPECT_EQ(f.ch.mode(), 4u);
    EXPECT_EQ(f.prm.scale_factor(), 4096);
}

}  // namespace

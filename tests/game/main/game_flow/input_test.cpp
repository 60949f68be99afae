/*
 * Drives the per-frame input code with hand-made controller records and checks what it leaves in
 * guest memory: smoothed sticks, action states and press history, controller mode, control yaw and
 * cheat progress. Each test builds an input_session, which seeds the lookup tables and bindings
 * and stubs the pad decoder, demo step and rumble calls. Stick tests call stick_update directly,
 * while the others go through frame(), which stores held buttons with their edges and then runs
 * input_update. State carries over from one frame to the next, so the order and number of frame()
 * calls decide the expected values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/maths.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 bindings = 0x80180000, letters = 0x80181000, cheat_routine = 0x80190000;
constexpr u16 modifier_mask = 0x800;
// Actions 0..4: the four sequence buttons, then the modifier; action 5 shares
// button 0x10 with action 1.
constexpr u16 action_masks[] = {0x80, 0x10, 0x1, 0x2, modifier_mask, 0x10};

// A session with a digital controller in record 0, the pad decoder and the
// demo step replaced, the stick tables seeded: response = 4 x index except
// the last entry (127, full deflection), directions one bit per sector.
struct input_session {
    game_machine m;
    guest_stub& pad = stub_at<pad_update>(0);
    guest_stub& demo = stub_at<demo_input_step>(0);
    guest_stub& rumble = stub_at<rumble_update>(0);
    guest_stub& stop = stub_at<rumble_stop_all>(0);
    guest_stub& sqrt = stub_at<fixed_sqrt>([](guest_context& c) {
        // Counts up to the largest r whose square does not exceed v. The product is 64-bit because
        // for v near the 32-bit limit r + 1 reaches 65536, whose square would wrap to 0 and keep
        // the loop going.
        u32 v = c.a0(), r = 0;
        while ((u64)(r + 1) * (r + 1) <= v) ++r;
        c.v0() = r;
    });
    guest_stub& routine = stub_at(cheat_routine, 0);

    input_session() {
        // Index c stands for the cosine (c - 4096) / 4096, and a half turn is 2048 units: index 0
        // (-1) gives 2048, index 4096 (0) gives 1024 and index 8192 (1) gives 0. The loop includes
        // 8192 so that a cosine of exactly 1 has an entry.
        for (u32 c = 0; c <= 8192; ++c)
            arccos_table.set(m.ctx, c, (s16)std::lround(std::acos(((double)c - 4096) / 4096) * 2048 / M_PI));
        for (u32 n = 0; n < 32; ++n) stick_response_table.set(m.ctx, n, (u8)(n == 31 ? 127 : 4 * n));
        for (u32 n = 0; n < 8; ++n) stick_direction_table.set(m.ctx, n, (u16)(0x100 << n));
        for (u32 i = 0; i < std::size(action_masks); ++i) action_table(m.ctx, i).set_mask(action_masks[i]);
        // The 14 bindings cycle through the six actions; the modifier binding is then pointed at
        // action 4, the one whose mask is modifier_mask, since the cheat tests depend on that
        // pairing.
        for (u32 i = 0; i < 14; ++i) guest_write32(m.ctx, bindings + 4 * i, action_table.address_of(i % 6));
        binding_table(m.ctx, bindings).set_action(binding_cheat_modifier, action_table.address_of(4));
        call<input_init>(m.ctx);
        // The bindings, controller kind and camera flag are written after input_init, so these
        // values are the ones in force on the first frame.
        input_bindings.set(m.ctx, bindings);
        controller().set_kind_flags(pad_kind::digital);
        view_camera_state(m.ctx).set_flags(view_camera_bits::heading_at_once);
    }
    // Looks the record up through pad_index on each call, so a test that changes the index makes
    // frame() fill the newly chosen record.
    pad_record controller() { return pad_records(m.ctx, game_flow(m.ctx).pad_index()); }
    // One frame with `held` down; the edges follow from the previous frame.
    void frame(u32 held) {
        pad_record p = controller();
        // The previous buttons must be read before held_last is overwritten. Going from 0x80 to
        // 0x10 gives pressed 0x10 and released 0x80; holding 0x10 for another frame gives neither.
        const u32 before = p.held_last();
        p.set_held(held);
        p.set_pressed(held & ~before);
        p.set_released(before & ~held);
        p.set_held_last(held);
        call<input_update>(m.ctx);
    }
    // Sequence `i` of the table: its letters and the routine.
    void cheat(u32 i, const char* text) {
        // Texts sit 32 bytes apart so that the sequences do not overlap; an empty text writes no
        // letters but still gets an address and the routine.
        const u32 at = letters + 32 * i;
        for (u32 k = 0; text[k]; ++k) guest_write8(m.ctx, at + k, (u8)text[k]);
        cheat_table(m.ctx, i).set_letters(at);
        cheat_table(m.ctx, i).set_routine(cheat_routine);
    }
};

// "D" -> case 1 (0x80), "E" -> case 2 (0x10), "J" -> case 7 (0x1), "K" -> case 8 (0x2),
// every other letter -> case 0 (no button).
void seed_letters(guest_context& ctx) {
    // The 21 entries cover D to X, indexed by letter minus 'D'. Each value is the first case plus
    // 8 times the case number, so 'J' (index 6) gets +56 for case 7.
    for (u32 i = 0; i < 21; ++i) cheat_letter_table.set(ctx, i, cheat_letter_case_first);
    cheat_letter_table.set(ctx, 'D' - 'D', cheat_letter_case_first + 8);
    cheat_letter_table.set(ctx, 'E' - 'D', cheat_letter_case_first + 16);
    cheat_letter_table.set(ctx, 'J' - 'D', cheat_letter_case_first + 56);
    cheat_letter_table.set(ctx, 'K' - 'D', cheat_letter_case_first + 64);
}
}  // namespace

TEST(game_input, stick_angle_magnitude_and_smoothing) {
    // Angles run clockwise with 4096 to the turn: 0 is up, 1024 right, 2048 down and 3072 left.
    // The first three values seed the stick state, and the want_ fields are what one stick_update
    // call must make of them.
    struct case_ {
        const char* what;
        u16 angle, magnitude, settle;  // before
        u32 x, y;                       // stick bytes
        u16 want_angle, want_magnitude, want_settle;
        u32 want_jumps, want_flags;
    };
    // The first two rows have the same deflection of 22, yet only the one with settle at 0 drops
    // to zero; the other still moves halfway to 1024, from 1000 to 1012. In the small turn,
    // deflection 60 gives response 60, so the magnitude becomes 40 + (60 - 40) / 3 = 46. The flick
    // turns by 2072 units and is taken over at once, whereas the quarter turn moves only half of
    // its 1024 units, from 2048 to 2560.
    const case_ cases[] = {
        {"dead zone, settled", 500, 50, 0, 138, 108, 0, 0, 0, 0, 1},
        {"dead zone, settling", 1000, 40, 5, 150, 128, 1012, 34, 4, 0, 1},  // 22 right: response 20, (20 - 40) / 3
        {"full right", 0, 0, 0, 255, 128, 1024, 127, 30, 1, 0},
        {"small turn halves the error", 1000, 40, 0, 188, 128, 1012, 46, 0, 0, 0},
        {"straight up", 0, 0, 0, 128, 0, 0, 127, 0, 1, 0},
        {"straight down", 2000, 40, 0, 128, 188, 2024, 46, 0, 0, 0},
        {"flick across", 1000, 60, 0, 28, 128, 3072, 100, 30, 1, 0},
        {"quarter turn is smoothed", 2048, 60, 0, 28, 128, 2560, 62, 30, 0, 0},  // (100 - 60) / 16
    };
    for (auto c : cases) {
        input_session s;
        stick_state st = game_flow(s.m.ctx).right_stick();
        st.set_angle(c.angle);
        st.set_magnitude(c.magnitude);
        st.set_settle(c.settle);
        call<stick_update>(s.m.ctx, st.at, c.x, c.y);
        EXPECT_EQ(st.raw_x(), (s16)(c.x - 128)) << c.what;
        EXPECT_EQ(st.angle(), c.want_angle) << c.what;
        EXPECT_EQ(st.magnitude(), c.want_magnitude) << c.what;
        EXPECT_EQ(st.settle(), c.want_settle) << c.what;
        EXPECT_EQ(st.jump_frames(), c.want_jumps) << c.what;
        EXPECT_EQ(st.flags(), c.want_flags) << c.what;
    }
}

TEST(game_input, left_stick_stands_in_for_direction_buttons) {
    struct case_ {
        const char* what;
        u32 x, y, flow_flags, options, held;
        u16 want;
    };
    // Each sector spans 512 angle units, so up is bit 0x100, 45 degrees 0x200 and right 0x400.
    // With the four-way flag the diagonal yields no direction instead of being rounded to a
    // neighbour.
    const case_ cases[] = {
        {"up", 128, 0, 0, 0, 0, 0x100},
        {"45 degrees", 255, 0, 0, 0, 0, 0x200},
        {"45 degrees, four-way", 255, 0, game_flow_bits::four_way_stick, 0, 0, 0},
        {"right, four-way", 255, 128, game_flow_bits::four_way_stick, 0, 0, 0x400},
        {"a direction button wins", 255, 128, 0, 0, 0x4, 0},
        {"switched off", 255, 128, 0, option_bits::no_stick_directions, 0, 0x1},  // left as it was
        {"too small", 128 + 60, 128, 0, 0, 0, 0},
    };
    for (auto c : cases) {
        input_session s;
        game_flow(s.m.ctx).set_flags(c.flow_flags);
        game_options(s.m.ctx).set_flags(c.options);
        stick_state st = game_flow(s.m.ctx).left_stick();
        // Starting with bit 0x1 set makes the edges visible: moving to up (0x100) must report
        // 0x100 pressed, 0x1 released and 0x101 changed.
        st.set_directions_last(0x1);
        st.set_directions(0x1);
        pad_record p = s.controller();
        p.set_held(c.held);
        call<stick_update>(s.m.ctx, st.at, c.x, c.y);
        EXPECT_EQ(st.directions(), c.want) << c.what;
        // With stick directions switched off the edge fields are not updated, so only the
        // untouched button word is compared.
        if (c.options) {
            EXPECT_EQ(p.held(), c.held) << c.what;
            continue;
        }
        EXPECT_EQ(st.directions_last(), c.want) << c.what;
        EXPECT_EQ(st.directions_changed(), c.want ^ 0x1) << c.what;
        EXPECT_EQ(p.held(), c.held | c.want) << c.what;
        EXPECT_EQ(p.pressed(), (u32)(c.want & ~0x1)) << c.what;
        EXPECT_EQ(p.released(), c.want & 0x1 ? 0u : 1u) << c.what;
        EXPECT_EQ(p.changed(), (u32)(c.want ^ 0x1)) << c.what;
    }
    {
        input_session s;  // the right stick never makes directions
        // This is the same full upward deflection that gives the left stick 0x100 in the first row
        // above.
        call<stick_update>(s.m.ctx, game_flow(s.m.ctx).right_stick().at, 128, 0);
        EXPECT_EQ(game_flow(s.m.ctx).right_stick().directions(), 0);
        EXPECT_EQ(s.controller().held(), 0u);
    }
}

TEST(game_input, actions_history_summary_words_and_idle_count) {
    input_session s;
    action_table(s.m.ctx, 1).set_state(0x8);  // a bit of other code survives
    action_table(s.m.ctx, 1).set_latch(5);
    s.frame(0x10);  // frame 1: actions 1 and 5 share the button
    s.frame(0x10);
    s.frame(0x0);   // frame 3: released
    s.frame(0x0);   // frame 4
    s.frame(0x10);  // frame 5
    input_action a = action_table(s.m.ctx, 1), b = action_table(s.m.ctx, 5);
    EXPECT_EQ(a.state(), 0x8 | input_action_held | input_action_pressed);
    EXPECT_EQ(b.state(), input_action_held | input_action_pressed);
    for (input_action x : {a, b}) {
        // The history runs from oldest to newest: entry 3 is the press on frame 5 and entry 2 the
        // one on frame 1. Holding through frame 2 adds nothing, and entry 0 still has its starting
        // value.
        EXPECT_EQ(x.press_frames(0), input_history_start);
        EXPECT_EQ(x.press_frames(2), 1);
        EXPECT_EQ(x.press_frames(3), 5);
        EXPECT_EQ(x.release_frame(), 3);
    }
    EXPECT_EQ(a.latch(), 0u);  // cleared on frame 4 while up
    EXPECT_EQ(input_held_bits(s.m.ctx), 0x10);
    EXPECT_EQ(input_pressed_bits(s.m.ctx), 0x10);
    EXPECT_EQ(game_flow(s.m.ctx).idle_frames(), 0);
    s.frame(0x0);
    EXPECT_EQ(input_released_bits(s.m.ctx), 0x10);
    EXPECT_EQ(a.state(), 0x8 | input_action_released);
    s.frame(0x0);
    // Frame 6 already counts as idle although it carries the release edge, so frame 7 brings the
    // count to 2.
    EXPECT_EQ(game_flow(s.m.ctx).idle_frames(), 2);
    EXPECT_EQ(input_frame_counter(s.m.ctx), 7u);
    EXPECT_EQ(s.demo.calls.size(), 7u);
}

TEST(game_input, controller_modes_actuators_and_analog_request) {
    input_session s;
    call_recorder rec;
    rec.watch(pad_info_get::address, 0);
    rec.watch(pad_mode_request::address, 0);
    game_flow_record flow = game_flow(s.m.ctx);
    flow.set_pad_index(2);
    pad_record p = pad_records(s.m.ctx, 2);
    p.set_kind_flags(pad_kind::analog_type7 | pad_kind::actuators_mapped);
    p.set_left_x(255);
    p.set_left_y(128);
    s.frame(0);  // the controller with actuators arrives
    EXPECT_EQ(flow.pad_mode(), pad_mode_bits::analog | pad_mode_bits::actuators);
    EXPECT_EQ(flow.flags(), game_flow_bits::vibration);
    EXPECT_EQ(flow.left_stick().angle(), 1024);
    ASSERT_EQ(s.stop.calls.size(), 2u);  // input_init, then the new controller
    EXPECT_EQ(s.stop.calls[1].a[0], 1u);
    // The frame on which the controller arrives only sets the mode and stops the motors; the
    // information and mode calls begin on the next frame.
    EXPECT_TRUE(rec.calls.empty());
    s.frame(0);  // mode asked, request refused
    s.frame(0);  // refused again
    // From here the stub answers 1 instead of 0. Two refusals and this acceptance make the three
    // requests counted below, and the fifth frame adds none because analog_locked is set.
    rec.watch(pad_mode_request::address, 1);
    s.frame(0);  // accepted
    s.frame(0);  // locked: no more requests
    EXPECT_EQ(rec.to(pad_mode_request::address).size(), 3u);
    EXPECT_EQ(rec.calls[1], (recorded_call{pad_mode_request::address, 32, 1, 3, 0}));
    EXPECT_EQ(rec.calls[0], (recorded_call{pad_info_get::address, 32, 3, 0, 0}));
    EXPECT_EQ(flow.flags(), game_flow_bits::vibration | game_flow_bits::analog_locked);
    EXPECT_EQ(s.rumble.calls.size(), 5u);

    p.set_kind_flags(pad_kind::digital);  // a digital controller without motors
    s.frame(0);
    EXPECT_EQ(flow.pad_mode(), pad_mode_bits::digital);
    // Losing the motors clears the vibration flag, but the lock flag survives the change to a
    // digital controller and goes only when the controller is unplugged.
    EXPECT_EQ(flow.flags(), game_flow_bits::analog_locked);
    p.set_kind_flags(pad_kind::none);  // unplugged
    p.set_held(0x10);
    s.frame(0x10);
    EXPECT_EQ(flow.pad_mode(), 0);
    EXPECT_EQ(flow.flags(), 0u);
    EXPECT_EQ(input_held_bits(s.m.ctx), 0);  // the record was cleared
    // The digital frame counts 1 and the unplugged frame 2, even though frame() stored 0x10,
    // because the record is cleared before idleness is judged.
    EXPECT_EQ(flow.idle_frames(), 2);  // the stick held a direction until the digital one
}

TEST(game_input, heading_follows_the_camera) {
    input_session s;
    view_camera_record cam = view_camera_state(s.m.ctx);
    cam.set_heading(3000);
    s.frame(0);
    EXPECT_EQ(game_flow(s.m.ctx).control_yaw(), 3000);
    cam.set_flags(0);
    // The turn takes the shorter way round: 200 - 3000 + 4096 = 1296, limited to 256 a frame,
    // which gives 3256.
    cam.set_heading(200);  // 1296 ahead across 0: steps of 256
    s.frame(0);
    EXPECT_EQ(game_flow(s.m.ctx).control_yaw(), 3256);
    cam.set_heading(3000);  // behind: a step back
    s.frame(0);
    EXPECT_EQ(game_flow(s.m.ctx).control_yaw(), 3000);
}

TEST(game_input, cheat_sequences) {
    struct case_ {
        const char* what;
        const char* text;
        std::vector<u32> presses;  // buttons pressed with the modifier held, one frame each (0: a quiet frame)
        u32 world_mode;
        bool completed;
    };
    // A press that carries two buttons or the wrong one sends the sequence back to its first
    // letter, so the 0x10 and 0x1 that follow do not complete it, while entering all three again
    // does. The letter A lies outside the table, so no button satisfies it. The last row repeats
    // the first with world mode 0, where nothing is recognised.
    const case_ cases[] = {
        {"entered", "DEJ", {0x80, 0x10, 0x1}, 1, true},
        {"with quiet frames between", "DEJ", {0x80, 0, 0, 0x10, 0x1}, 1, true},
        {"two buttons at once", "DEJ", {0x80, 0x10 | 0x2, 0x1}, 1, false},
        {"wrong button resets", "DEJ", {0x80, 0x1, 0x10, 0x1}, 1, false},
        {"restarted after a reset", "DEJ", {0x80, 0x1, 0x80, 0x10, 0x1}, 1, true},
        {"letter outside D..X", "DAJ", {0x80, 0x10, 0x1}, 1, false},
        {"world not frozen", "DEJ", {0x80, 0x10, 0x1}, 0, false},
    };
    for (const auto& c : cases) {
        input_session s;
        seed_letters(s.m.ctx);
        // Only sequence 2 has letters, so the routine's argument, checked below, proves that the
        // matching record was passed.
        for (u32 i = 0; i < cheat_count; ++i) s.cheat(i, i == 2 ? c.text : "");
        game_flow(s.m.ctx).set_world_mode((s32)c.world_mode);
        s.frame(modifier_mask);
        for (u32 b : c.presses) {
            // A frame with the modifier alone comes first, so that the button is a new press even
            // if the previous entry held the same one.
            s.frame(modifier_mask);  // lift the previous button
            s.frame(modifier_mask | b);
        }
        EXPECT_EQ(s.routine.calls.size(), c.completed ? 1u : 0u) << c.what;
        if (c.completed) {
            EXPECT_EQ(s.routine.calls[0].a[0], cheat_table.address_of(2)) << c.what;
        }
    }
}

TEST(game_input, cheat_frames_are_swallowed_and_time_out) {
    input_session s;
    seed_letters(s.m.ctx);
    for (u32 i = 0; i < cheat_count; ++i) s.cheat(i, i == 5 ? "DK" : "");
    game_flow(s.m.ctx).set_world_mode(1);
    s.frame(modifier_mask);  // a new press with the modifier: swallowed too
    EXPECT_EQ(input_pressed_bits(s.m.ctx), 0);
    EXPECT_EQ(action_table(s.m.ctx, 4).state(), 0);
    s.frame(modifier_mask | 0x80);
    cheat_record r = cheat_table(s.m.ctx, 5);
    EXPECT_EQ(r.progress(), 1);
    EXPECT_EQ(r.timer(), 30);
    EXPECT_EQ(input_held_bits(s.m.ctx), 0);
    EXPECT_EQ(action_table(s.m.ctx, 0).state(), 0);
    EXPECT_EQ(action_table(s.m.ctx, 0).press_frames(3), 2);  // the history still counts it
    // The accepted letter set the timer to 30. After 29 quiet frames the progress is still there,
    // and the next one uses up the timer and drops it.
    for (int f = 0; f < 29; ++f) s.frame(modifier_mask);
    EXPECT_EQ(r.progress(), 1);
    EXPECT_EQ(input_held_bits(s.m.ctx), modifier_mask);  // frames without a press reach the game
    s.frame(modifier_mask);
    EXPECT_EQ(r.progress(), 0);
    EXPECT_EQ(r.timer(), 0);
}

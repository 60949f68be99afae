/*
 * Turns the pad record of the controller in use into the frame's held, pressed and released state
 * for each action. input_update drives it: it refreshes the pads, passes an analog pad's two
 * sticks through stick_update, then builds the action states and finally may try the secret
 * sequences. Order matters, because the left stick writes its directions into the same pad record
 * that the action loop reads afterwards. The sequence step runs last and can wipe the bits that
 * loop has just produced. Pad mode, stick state, control yaw and idle count live in the shared
 * game flow record and carry over between frames.
 */
#include "game/declarations/main/game_flow/input_decl.h"

#include "game/library/maths.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Tested on each axis separately, so the zone is a square: x and y must both lie within -36 to 36.
constexpr s32 stick_dead_zone = 37;
constexpr u32 stick_full = 127;         // response value taken at once
constexpr s32 stick_jump = 1025;        // a turn of more than this is taken at once
constexpr s32 stick_sharp_turn = 129;   // restarts the settle count
// Compared with the smoothed response value, not the raw deflection, so a quick push may take some
// frames to count as a direction.
constexpr u16 stick_direction_min = 80;
constexpr u16 stick_four_way_min = 97;
constexpr u32 direction_buttons = 0xf;  // bits 0-3 of the mapped buttons

pad_record controller_in_use(guest_context& ctx) { return pad_records(ctx, game_flow(ctx).pad_index()); }

// The button value a sequence letter stands for: the case of the letter table
// it jumps to; letters outside "D".."X" and unknown cases stand for nothing.
u16 cheat_letter_value(guest_context& ctx, u32 letter) {
    if (letter < 'D' || letter > 'X') return 0;
    const u32 target = cheat_letter_table(ctx, letter - 'D');
    // The cases lie 8 bytes apart, so an offset of 16 gives index 2. A target below the first case
    // wraps to a huge unsigned offset and fails the range test with the others.
    const u32 step = target - cheat_letter_case_first;
    if ((step & 7) != 0 || step / 8 >= 9) return 0;
    return cheat_letter_values[step / 8];
}

// Within 256 of one of the four main directions.
bool near_main_direction(u32 angle) {
    // Angles run 4096 to a turn, so 3840 is 256 short of the wrap. 1200 passes, being 176 from
    // 1024; 600 fails, being 424 from it and 600 from 0.
    if (angle < 257 || angle >= 3840) return true;
    for (u32 c : {1024u, 2048u, 3072u})
        if (angle + 256 >= c && angle <= c + 256) return true;
    return false;
}

// Sequences are entered while the world is frozen with the modifier action
// held; a frame that pressed anything is swallowed.
void cheat_sequences_step(guest_context& ctx) {
    input_action modifier = bound_action(ctx, binding_cheat_modifier);
    // The frame that first presses the modifier drops all partial progress, so a sequence must be
    // entered within one hold of it.
    const bool fresh = (modifier.state() & input_action_pressed) != 0;
    for (u32 i = cheat_count; i-- > 0;) {
        cheat_record r = cheat_table(ctx, i);
        charge(ctx, 6);
        if (fresh) {
            r.set_progress(0);
            r.set_timer(0);
        } else if (r.timer() != 0) {
            // The timer restarts with each right letter. When it runs out the letters matched so
            // far are lost.
            r.set_timer((u16)(r.timer() - 1));
            if (r.timer() == 0) r.set_progress(0);
        }
    }
    const u16 pressed = input_pressed_bits(ctx);
    // Without a new press nothing is compared or swallowed, so held buttons still reach the game
    // on such frames.
    if (pressed == 0) return;
    for (u32 i = cheat_count; i-- > 0;) {
        cheat_record r = cheat_table(ctx, i);
        charge(ctx, 12);
        // The letters are a byte string.
        const u16 value = cheat_letter_value(ctx, guest_read8(ctx, r.letters() + r.progress()));
        // The whole pressed word must equal the letter's value, so two buttons pressed in one
        // frame match only a letter whose value has both bits. A letter with value 0 can never
        // match, as pressed is not 0 here. The failing press is not tried again as a first letter.
        if (pressed != value) {
            r.set_progress(0);
            r.set_timer(0);
            continue;
        }
        r.set_timer(cheat_letter_frames);
        r.set_progress((u16)(r.progress() + 1));
        // A zero byte after the matched letter ends the string. Progress is cleared before the
        // routine is called, so the sequence can be entered again, and the records still to come
        // are not compared this frame.
        if (guest_read8(ctx, r.letters() + r.progress()) == 0) {
            r.set_progress(0);
            r.set_timer(0);
            call_address(ctx, r.routine(), r.at);
            break;
        }
    }
    input_held_bits.set(ctx, 0);
    input_pressed_bits.set(ctx, 0);
    input_released_bits.set(ctx, 0);
    for (u32 i = 0; i < input_action_count; ++i) {
        input_action a = action_table(ctx, i);
        // Clears the low three state bits, the same ones input_update rebuilds each frame. Press
        // times already recorded this frame stay.
        a.set_state(a.state() & 0xfff8);
    }
    charge(ctx, 4 * (int)input_action_count);
}
}  // namespace

GUEST_FUNCTION(0x80043dd8, input_bindings_reset, () -> void) {
    charge(ctx, 3);
    input_bindings.set(ctx, default_bindings);
}

// Every action up with no history, the frame count from 0, the default
// bindings, and the motors stopped.
GUEST_FUNCTION(0x80043d54, input_init, () -> void) {
    charge(ctx, 8);
    for (u32 i = input_action_count; i-- > 0;) {
        input_action a = action_table(ctx, i);
        a.set_state(0);
        a.set_latch(0);
        for (u32 k = 0; k < 4; ++k) a.set_press_frames(k, input_history_start);
        a.set_release_frame(input_history_start);
        charge(ctx, 8);
    }
    input_frame_counter.set(ctx, 0);
    call<input_bindings_reset>(ctx);
    call<rumble_stop_all>(ctx, 1);
}

// One stick: dead zone, angle from the arccosine table, response curve,
// smoothing, and for the left stick the direction buttons it stands in for.
GUEST_FUNCTION(0x80044890, stick_update, (stick_state st, u8 raw_x, u8 raw_y) -> void) {
    const s16 x = (s16)(raw_x - 128), y = (s16)(raw_y - 128);
    charge(ctx, 30);
    st.set_raw_x(x);
    st.set_raw_y(y);
    const s32 ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    if (ax < stick_dead_zone && ay < stick_dead_zone) {
        st.set_flags(st.flags() | stick_bits::dead_zone);
        // Inside the dead zone the stick is not zeroed at once: while the settle count lasts, each
        // frame uses up one and still goes through the smoothing below.
        if (st.settle() == 0) {
            st.set_jump_frames(0);
            st.set_angle(0);
            st.set_magnitude(0);
            return;
        }
        st.set_settle((u16)(st.settle() - 1));
    } else {
        st.set_flags(st.flags() & ~stick_bits::dead_zone);
    }

    const u32 length = call<fixed_sqrt>(ctx, (u32)(x * x + y * y)) & 0xffff;
    s16 target_angle = 0;
    u32 target = 0;
    if (length != 0) {
        s32 r = guest_sdiv(ay * 4096, (s32)length).quot;
        // 4096 stands for a ratio of 1. The clamp keeps the table index r + 4096 within 0 to 8192.
        r = r < -4096 ? -4096 : r > 4096 ? 4096 : r;
        const s32 c = arccos_table(ctx, (u32)(r + 4096));
        // The table only sees the size of y, so the signs pick the quadrant. Angle 0 is negative
        // y, 1024 positive x, 2048 positive y and 3072 negative x.
        if (x >= 0)
            target_angle = (s16)(y < 0 ? c : 2048 - c);
        else
            target_angle = (s16)(y < 0 ? 4096 - c : 2048 + c);
        // One response entry serves four units of length: 100 reads entry 25. Corners can be
        // longer than 127, so they share the last entry.
        target = stick_response_table(ctx, length >= 128 ? 31 : length / 4);
    }

    const s32 d = (s32)call<angle_difference>(ctx, (u32)(s32)target_angle, st.angle());
    const s32 ad = d < 0 ? -d : d;
    if (ad >= stick_sharp_turn) st.set_settle(stick_settle_frames);
    // Smoothing moves the angle by half the difference and the magnitude by a k-th of its gap,
    // with k at least 3 and larger for wide turns. Going from 40 to 100 with a turn of 640 gives k
    // = 10 and a step of 6, so 46. When the step rounds to 0 the target is taken, or the value
    // would stall just short of it.
    if (ad < stick_jump && target != stick_full) {
        st.set_jump_frames(0);
        st.set_angle((u16)(st.angle() + (d >> 1)));
        const s32 k = ad / 64 > 3 ? ad / 64 : 3;
        const s32 s = ((s32)target - (s32)st.magnitude()) / k;
        st.set_magnitude(s == 0 ? (u16)target : (u16)(st.magnitude() + s));
    } else {
        st.set_angle((u16)target_angle);
        st.set_magnitude((u16)target);
        st.set_jump_frames(st.jump_frames() + 1);
    }

    // Only the left stick stands in for direction buttons; the right stick ends here.
    if (st.at != game_flow(ctx).left_stick().at) return;
    if (game_options(ctx).flags() & option_bits::no_stick_directions) return;
    pad_record p = controller_in_use(ctx);
    u16 dirs = 0;
    const u16 magnitude = st.magnitude(), angle = st.angle();
    // Real direction buttons win: while one is held the stick gives no direction, and one it gave
    // before is reported as released.
    bool give = magnitude >= stick_direction_min && (p.held() & direction_buttons) == 0;
    if (give && (game_flow(ctx).flags() & game_flow_bits::four_way_stick))
        give = magnitude >= stick_four_way_min && near_main_direction(angle);
    // Adding 256 centres the eight sectors of 512 on their directions, and the mask wraps the last
    // half sector to entry 0: 4000 becomes 4256, then 8, then 0.
    if (give) dirs = stick_direction_table(ctx, (((u32)angle + 256) >> 9) & 7);
    const u16 last = st.directions_last();
    const u16 changed = (u16)(dirs ^ last);
    st.set_directions(dirs);
    st.set_directions_changed(changed);
    // Merges the stick's edges with those of the real buttons. With last 1 and dirs 2, changed is
    // 3, so 1 is released and 2 is pressed.
    p.set_changed(p.changed() | changed);
    p.set_held(p.held() | dirs);
    p.set_released(p.released() | (changed & last));
    p.set_pressed(p.pressed() | (changed & dirs));
    st.set_directions_last(dirs);
    charge(ctx, 24);
}

// The frame's input step: controllers, mode and actuators, heading, actions,
// idle count and secret sequences.
GUEST_FUNCTION(0x80043dec, input_update, () -> void) {
    charge(ctx, 20);
    input_frame_counter.set(ctx, input_frame_counter(ctx) + 1);
    call<pad_update>(ctx);
    call<demo_input_step>(ctx);

    game_flow_record flow = game_flow(ctx);
    pad_record p = controller_in_use(ctx);
    u16 mode = flow.pad_mode();
    const u16 kind = p.kind_flags();
    if (kind & pad_mode_bits::digital) {
        // A change of pad kind replaces the mode but keeps the actuators bit, so the motor setup
        // below is not started over.
        if (!(mode & pad_mode_bits::digital)) mode = (u16)((mode & pad_mode_bits::actuators) | pad_mode_bits::digital);
    } else if (kind & pad_mode_bits::analog) {
        if (!(mode & pad_mode_bits::analog)) mode = (u16)((mode & pad_mode_bits::actuators) | pad_mode_bits::analog);
        flow.set_pad_mode(mode);
        call<stick_update>(ctx, flow.left_stick().at, p.left_x(), p.left_y());
        call<stick_update>(ctx, flow.right_stick().at, p.right_x(), p.right_y());
    } else {
        mode = 0;
        flow.set_flags(flow.flags() & ~(game_flow_bits::vibration | game_flow_bits::analog_locked));
        flow.set_pad_mode(mode);
        call<pad_record_clear>(ctx, p.at);
    }
    flow.set_pad_mode(mode);

    // Reads the record again instead of using kind, since the branch above may have cleared it.
    if (p.kind_flags() & pad_mode_bits::actuators) {
        // The first frame with actuators only stops the motors and sets the flags. Later frames
        // ask for the mode until the request returns 1, which sets analog_locked and ends the
        // asking.
        if (!(mode & pad_mode_bits::actuators)) {
            call<rumble_stop_all>(ctx, 1);
            flow.set_pad_mode((u16)(flow.pad_mode() | pad_mode_bits::actuators));
            flow.set_flags(flow.flags() | game_flow_bits::vibration);
        } else if (!(flow.flags() & game_flow_bits::analog_locked)) {
            const u32 port = (u32)flow.pad_index() * 16;
            if (call<pad_info_get>(ctx, port, 3, 0) != 1 && call<pad_mode_request>(ctx, port, 1, 3) == 1)
                flow.set_flags(flow.flags() | game_flow_bits::analog_locked);
        }
        call<rumble_update>(ctx);
    } else {
        flow.set_pad_mode((u16)(flow.pad_mode() & ~pad_mode_bits::actuators));
        flow.set_flags(flow.flags() & ~game_flow_bits::vibration);
    }

    view_camera_record camera = view_camera_state(ctx);
    const u32 camera_heading = (u32)(s32)camera.heading();
    if (camera.flags() & view_camera_bits::heading_at_once) {
        flow.set_control_yaw(camera.heading());
    } else {
        // The sign of the difference picks the turning direction, and 256 is a sixteenth of a turn
        // per frame.
        const s32 diff = (s32)call<angle_difference>(ctx, camera_heading, (u32)flow.control_yaw());
        const s32 step = diff >= 0 ? 256 : -256;
        flow.set_control_yaw((s32)call<angle_step_toward>(ctx, (u32)flow.control_yaw(), camera_heading, (u32)step));
    }

    input_held_bits.set(ctx, 0);
    input_pressed_bits.set(ctx, 0);
    input_released_bits.set(ctx, 0);
    const u32 held = p.held(), pressed = p.pressed(), released = p.released();
    const s32 frame = (s32)input_frame_counter(ctx);
    for (u32 i = input_action_count; i-- > 0;) {
        input_action a = action_table(ctx, i);
        const u16 mask = a.mask();
        u16 state = (u16)(a.state() & 0xfff8);
        charge(ctx, 12);
        // One shared bit is enough to hold an action, yet its whole mask goes into the held bits.
        // Held is tested first, so letting go of one of two mapped buttons is not a release.
        if (held & mask) {
            input_held_bits.set(ctx, (u16)(input_held_bits(ctx) | mask));
            state |= input_action_held;
            if (pressed & mask) {
                input_pressed_bits.set(ctx, (u16)(input_pressed_bits(ctx) | mask));
                state |= input_action_pressed;
                // The oldest time drops out and the newest sits in slot 3: 10, 20, 30, 40 with a
                // press on frame 55 becomes 20, 30, 40, 55.
                for (u32 k = 0; k < 3; ++k) a.set_press_frames(k, a.press_frames(k + 1));
                a.set_press_frames(3, frame);
            }
        } else if (released & mask) {
            input_released_bits.set(ctx, (u16)(input_released_bits(ctx) | mask));
            state |= input_action_released;
            a.set_release_frame(frame);
        } else {
            // The latch survives the frame of release and is cleared on the first frame with
            // neither hold nor release.
            a.set_latch(0);
        }
        a.set_state(state);
    }

    // Stick directions count as held here, since they were merged into the pad record before it
    // was read.
    if ((held & 0xffff) == 0) {
        flow.set_idle_frames(flow.idle_frames() + 1);
        return;
    }
    flow.set_idle_frames(0);
    if (flow.world_mode() != 1) return;
    input_action modifier = bound_action(ctx, binding_cheat_modifier);
    if (modifier.state() & input_action_held) cheat_sequences_step(ctx);
}

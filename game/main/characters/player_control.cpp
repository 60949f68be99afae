// The character controller's frame step and the player's control inputs:
// who gets player control, the distance moved, the frame words, the hold
// keep-alive, momentum, and the heading and speed taken from the stick or
// the d-pad measured from the camera's yaw.
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/characters_internal.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/input_action.h"
#include "game/records/long_vector.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// While either of these two actions is requested, character_control withholds control from a
// player of entity type 0, so the frame takes the uncontrolled path.
constexpr u32 action_stops_control_a = 41, action_stops_control_b = 42;
constexpr s32 momentum_running = 10500, momentum_walking = 4096;
constexpr u32 lookup_live_objects = 2;

s32 abs32(s32 v) { return v < 0 ? -v : v; }

// Index into the d-pad direction table from the held direction bits.
u32 dpad_index(guest_context& ctx) {
    // The two axes are coded apart and added: bits 4 and 8 give 1 or 2, bits 1 and 2 give 4 or 8,
    // so bits 4 and 1 held together select entry 5. Of opposite bits, 4 wins over 8 and 1 wins
    // over 2.
    const u16 b = input_held_bits(ctx);
    const u32 a = (b & 4) ? 1 : ((b & 8) ? 2 : 0);
    return a + ((b & 1) ? 4 : ((b & 2) ? 8 : 0));
}


// The frame of the heading along a climbed wall: its normal and the angles toward it.
struct climb_heading_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, normal, 16);
    GUEST_SUBRECORD(short_vector, angles, 28);
    using guest_record::guest_record;
};

// The class's motion parameters: their speed factor of command 0x80 is 1.0
// under player control.
void params_speed_factor_reset(guest_context& ctx, const motion_record& m) {
    if (m.params() != 0) motion_params(ctx, m.params()).set_scale_factor(4096);
}
}  // namespace

// The order matters: control is decided first, then the last frame's words are saved and cleared
// and the hold is aged, and after that the controlled or uncontrolled step runs on the fresh
// words. Momentum comes last, from the running and walking counts that step has left.
GUEST_FUNCTION(0x80053bdc, character_control, (game_object o) -> void) {
    charge(ctx, 80);
    if (o.character() == 0 || o.motion() == 0) {
        log_printf("character_control: object %08x lacks its character or motion record\n", o.at);
        return;
    }
    const character_record r(ctx, o.character());
    const motion_record m(ctx, o.motion());
    const bool hero_type = entity_record(ctx, o.entity()).type() == 0;
    // Every condition must hold at once. A nonzero escape count alone blocks control, so a player
    // who works free gets it back at the earliest on the step after the count reaches 0.
    bool control = game_progress(ctx).state_counter() == 0 && o.at == player_object(ctx) &&
                   game_flow(ctx).world_mode() == 0 && !(r.hold_flags() & character_hold_bits::held) &&
                   r.escape_count() == 0;
    if (control && hero_type &&
        (r.action_request() == action_stops_control_a || r.action_request() == action_stops_control_b))
        control = false;
    call<character_grab_probe>(ctx);
    const s32 dx = o.position_x() - m.whole_position(0), dz = o.position_z() - m.whole_position(2);
    // Only x and z enter the distance, so a straight rise or fall counts as no movement.
    r.set_distance_moved(call<fixed_sqrt>(ctx, (u32)(dx * dx + dz * dz)));
    const bool mounted = o.has_flags_c(flags_c_bits::mounted);
    if (mounted && o.mount() != 0) {
        // A rider with no forward or backward command and no momentum counts as unmoved when the
        // carrier has a motion record, so being carried is not taken for the rider's own movement.
        const u32 carrier = mount_record(ctx, o.mount()).carrier();
        if (carrier != 0 && game_object(ctx, carrier).motion() != 0 &&
            !(m.previous_commands() & (motion_cmd::forward | motion_cmd::backward)) && m.momentum(0) == 0 &&
            m.momentum(1) == 0 && m.momentum(2) == 0)
            r.set_distance_moved(0);
    }
    if (r.distance_moved() < 5 || mounted) o.set_flags_d(o.flags_d() | flags_d_bits::aim_moving);
    // A full turn is 4096 units, and the mask brings a negative yaw into range: -1 becomes 4095.
    player_yaw.set(ctx, (u16)m.yaw() & 0xfff);
    // Must be copied before refused is cleared below, or the bits gathered in the record would be
    // lost to this frame.
    player_blocked_mask.set(ctx, r.refused());
    player_frame_events.set(ctx, 0);
    player_motion_events.set(ctx, 0);
    // Saved before clearing because player_move_step looks for last frame's turning flag to finish
    // a turn in place.
    player_input_flags_last.set(ctx, player_input_flags(ctx));
    player_input_flags.set(ctx, 0);
    // This is a working copy for the frame. A later change to the record's state does not reach
    // it, so a bit that both must show is written twice, as the holding branch below does.
    player_state_now.set(ctx, r.state());
    r.set_refused(0);
    r.set_mode(r.mode() & 4);
    if (r.countdown() > 0 && !(r.state() & character_state::countdown_stopped)) r.set_countdown(r.countdown() - 1);
    // When the lookup no longer finds the held id, the zero stored here becomes -1 in the
    // decrement, and the branch below drops the object in this same frame.
    if (r.held_object() != 0 && call<object_lookup>(ctx, r.held_id(), lookup_live_objects, 0) == 0)
        r.set_hold_keep_alive(0);
    // A grab stores 10, so the count goes 9, 8 and so on with the holding bit set, and the tenth
    // step without a renewed grab reaches 0 and lets go. Zero is written back so that the count
    // does not run on below it.
    const s32 keep = r.hold_keep_alive() - 1;
    r.set_hold_keep_alive(keep);
    if (keep > 0) {
        r.set_state(r.state() | character_state::holding);
        player_state_now.set(ctx, player_state_now(ctx) | character_state::holding);
    } else {
        r.set_hold_keep_alive(0);
        r.set_held_object(0);
        r.set_held_id(0);
    }
    if (control) {
        // A controlled object of another entity type gets no input step, and its idle count is not
        // raised either.
        if (hero_type) call<player_control_update>(ctx, o.at);
    } else {
        r.set_idle_frames(r.idle_frames() + 1);
        if (o.at == player_object(ctx)) {
            if (r.escape_count() != 0 && call<player_turn_input>(ctx, r.at) == 1)
                r.set_escape_count((s16)(r.escape_count() - 1));
            call<player_uncontrolled_step>(ctx, o.at);
        }
    }
    const s32 target = r.running_frames() != 0 ? momentum_running : (r.walking_frames() != 0 ? momentum_walking : 0);
    const s32 mo = r.momentum();
    // Closes a quarter of the gap per frame: from rest, running gives 2625, then 4593. The shift
    // rounds down, so a rise stops up to 3 short of the target while a fall reaches it. Walking
    // from rest therefore settles at 4093, under the 4096 that player_control_update tests for.
    r.set_momentum((u16)(mo + ((target - mo) >> 2)));
    r.set_state(r.state() & ~character_state::reset);
}

// Desired heading and speed from the stick, else the d-pad; a stick that
// springs back keeps the heading and speed of the push.
GUEST_FUNCTION(0x80053f34, player_move_input, (character_record r) -> void) {
    charge(ctx, 50);
    const game_flow_record pad = game_flow(ctx);
    s32 dir = -1;
    // A push weaker than 30 is ignored and the d-pad decides. The analog flag set here both skips
    // the d-pad and keeps player_move_step from raising the speed to 127.
    if ((pad.pad_mode() & pad_mode_analog) && pad.stick_magnitude() >= 30) {
        dir = pad.stick_angle();
        r.set_desired_speed(pad.stick_magnitude());
        player_input_flags.set(ctx, player_input_flags(ctx) | input_flag::analog);
    }
    if (!(player_input_flags(ctx) & input_flag::analog)) {
        // Holding the lock selects entry 0, the same entry as with no direction bit held.
        const u32 index = (bound_action(ctx, binding_dpad_lock).state() & input_action_held) ? 0 : dpad_index(ctx);
        dir = dpad_direction_table(ctx, index);
        r.set_desired_speed(dir == -1 ? 0 : 124);
    }
    if (dir == -1) {
        // With the peak at 0, the next push is taken as it comes instead of being compared with an
        // earlier one.
        r.set_peak_speed(0);
        r.set_desired_heading((s32)r.remembered_heading());
    } else {
        // The direction is relative to the control yaw and wraps at a full turn: 3072 plus a yaw
        // of 2048 gives 5120, which becomes 1024.
        const s32 heading = (dir + pad.control_yaw()) & 0xfff;
        r.set_desired_heading(heading);
        // A drop of more than 8 below the peak is treated as the stick springing back. With a peak
        // of 120 and a reading of 60, the old speed and heading are kept for seven frames while
        // the peak falls to 64; the eighth frame then accepts 60.
        if (r.desired_speed() + 8 < r.peak_speed()) {
            r.set_peak_speed(r.peak_speed() - 8);
            r.set_desired_speed(r.remembered_speed());
            r.set_desired_heading((s32)r.remembered_heading());
        } else {
            r.set_remembered_speed(r.desired_speed());
            r.set_peak_speed(r.desired_speed());
            r.set_remembered_heading((u32)heading);
        }
        if (r.state() & character_state::climbing) {
            player_input_flags.set(ctx, player_input_flags(ctx) & ~6u);
            player_frame_events.set(ctx, player_frame_events(ctx) & ~character_event::turn_in_place);
        }
    }
    // Copied before player_control_update applies the wall angle and the overrides, so the copies
    // keep what the input asked for.
    r.set_heading_copy((u16)r.desired_heading());
    r.set_speed_copy(r.desired_speed());
}

// While the player has no control: 1 when the stick or d-pad points in a
// clearly new direction (the escape from a hold counts these).
GUEST_FUNCTION(0x800540e0, player_turn_input, (character_record r) -> u32) {
    charge(ctx, 40);
    const game_flow_record pad = game_flow(ctx);
    s32 dir = -1;
    if ((pad.pad_mode() & pad_mode_analog) && pad.stick_magnitude() > 64) dir = pad.stick_angle();
    const s32 d = dpad_direction_table(ctx, dpad_index(ctx));
    // A held d-pad direction replaces the stick's here, the reverse of player_move_input, where
    // the stick comes first.
    if (d != -1) dir = d;
    u32 stored = 0;
    if (dir != -1) {
        const s16 last = r.last_direction();
        // The first direction counts at once; later ones must lie at least 1400 units, about 123
        // degrees, from the last counted one. From 0, a press at 1024 returns 0 and one at 2048
        // returns 1. The stored direction changes only on a count, so repeating the same press
        // gains nothing.
        if (last == no_input_direction || abs32((s32)call<angle_difference>(ctx, (u32)(s32)last, (u32)dir)) >= 1400) {
            r.set_last_direction((s16)dir);
            stored = 1;
        }
    }
    return stored;
}

GUEST_FUNCTION(0x80021a64, player_uncontrolled_step, (game_object o) -> void) {
    charge(ctx, 12);
    if (o.character() == 0 || o.motion() == 0) return;
    const motion_record m(ctx, o.motion());
    params_speed_factor_reset(ctx, m);
    // Bit 4 is the one mode bit character_control carries over from frame to frame, so the faster
    // rate lasts for as long as that bit stays set.
    m.set_turn_rate((character_record(ctx, o.character()).mode() & 4) ? 300 : 50);
}

// Remembers when the player last changed direction sharply.
GUEST_FUNCTION(0x80021aa8, player_heading_mark, (game_object o) -> void) {
    charge(ctx, 20);
    if (o.character() == 0 || o.motion() == 0 || o.private_block() == 0) return;
    if ((s32)character_record(ctx, o.character()).desired_speed() <= 30) return;
    const s16 h = motion_record(ctx, o.motion()).alternate_yaw();
    const player_private p(ctx, o.private_block());
    // A mark of -1 means none has been set yet. The yaw is compared with the last mark, not the
    // last frame, so a slow turn also makes a new mark once it adds up to a quarter turn, 1024
    // units.
    if (p.heading_mark_yaw() == -1 ||
        abs32((s32)call<angle_difference>(ctx, (u32)p.heading_mark_yaw(), (u32)(s32)h)) >= 1024) {
        p.set_heading_mark_yaw(h);
        p.set_heading_mark_frame((s32)game_progress(ctx).game_frames());
    }
}

GUEST_FUNCTION(0x80021e8c, player_hold_still, (game_object o) -> void) {
    charge(ctx, 8);
    if (o.character() == 0) return;
    const character_record r(ctx, o.character());
    r.set_running_frames(0);
    r.set_walking_frames(0);
    // Wanting the present yaw leaves player_control_update no difference to turn through.
    r.set_desired_heading((s32)player_yaw(ctx));
}

// The player's frame: desired heading and speed, the action tables, one
// movement mode, and the requests on the motion record.
GUEST_FUNCTION(0x8002135c, player_control_update, (game_object o) -> void) {
    charge(ctx, 120);
    if (o.character() == 0 || o.motion() == 0) {
        log_printf("player_control_update: object %08x lacks its character or motion record\n", o.at);
        return;
    }
    const character_record r(ctx, o.character());
    const motion_record m(ctx, o.motion());

    params_speed_factor_reset(ctx, m);
    // This default has to come before the movement step, which replaces it with 300 for a turn in
    // place, or 75 when crouching.
    r.set_frame_turn_rate(150);
    if (r.momentum() >= 4096)
        player_input_flags.set(ctx, player_input_flags(ctx) | input_flag::walking_momentum);
    else if (r.momentum() != 0)
        player_input_flags.set(ctx, player_input_flags(ctx) | input_flag::momentum);
    m.set_speed_scale(3072);
    r.set_control_frame_word(0);
    call<player_move_input>(ctx, r.at);

    if (player_state_now(ctx) & character_state::climbing) {
        guest_frame_of<climb_heading_frame> f(ctx);
        const long_vector v = f->normal();
        const short_vector a = f->angles();
        for (u32 k = 0; k < 3; ++k) v.set_v(k, r.climb_normal(k));
        // On a wall the input is made relative to the surface: the yaw of the direction from the
        // origin along the wall normal is taken off the heading.
        call<angles_toward_point>(ctx, zero_vector, v.at, a.at, 0);
        r.set_desired_heading(r.desired_heading() - a.y());
    }
    const s32 w = r.override_weight();
    if (r.speed_override() != -1) {
        // The weight runs from 0, input only, to 4096, override only. At 1024, a speed of 100 and
        // an override of 20 give (100 * 3072 + 20 * 1024) >> 12 = 80. Storing -1 afterwards makes
        // each override last one frame unless it is requested again.
        r.set_desired_speed((u32)(((s32)r.desired_speed() * (4096 - w) + r.speed_override() * w) >> 12));
        r.set_speed_override(-1);
    }
    if (r.heading_override() != -1) {
        r.set_desired_heading((r.desired_heading() * (4096 - w) + r.heading_override() * w) >> 12);
        r.set_heading_override(-1);
    }

    player_action_table_pass(ctx, o, r);
    r.set_action_flag_mask(0);

    // Read after the action table pass so that any state bit changed there already counts when the
    // movement mode is chosen.
    const u32 state = player_state_now(ctx);
    if (state & character_state::scope) {
        r.set_desired_heading((s32)player_yaw(ctx));
        call<scope_view_update>(ctx);
    } else {
        player_state_now.set(ctx, state & ~(character_state::running | character_state::walking));
        r.set_state(r.state() & ~(character_state::running | character_state::walking));
        if (r.desired_speed() != 0) {
            o.set_flags_d(o.flags_d() | flags_d_bits::moving);
            // Going from zero to nonzero speed marks a start. The old start frame and heading are
            // moved to the previous fields before being overwritten, and previous_speed is updated
            // only after these tests, since they compare against the last frame.
            if (r.previous_speed() == 0) {
                r.set_previous_start_frame(r.start_frame());
                r.set_start_frame(input_frame_counter(ctx));
                r.set_previous_start_heading(r.start_heading());
                r.set_start_heading((u16)r.desired_heading());
            }
        } else if (r.previous_speed() != 0) {
            r.set_stop_frame(input_frame_counter(ctx));
        }
        if (player_frame_events(ctx) & character_event::turn_in_place) o.set_flags_d(o.flags_d() | flags_d_bits::moving);
        r.set_previous_speed((u16)r.desired_speed());
        if (state & character_state::climbing) {
            call<player_climb_input>(ctx, o.at);
        } else if (state & character_state::ledge_climb) {
            call<player_hold_still>(ctx, o.at);
        } else if (state & character_state::grabbing) {
            // character_control clears held_object when the keep-alive runs out, and this is where
            // the grab is then ended.
            if (r.held_object() != 0)
                call<player_push_pull_input>(ctx, o.at);
            else
                call<player_grab_set>(ctx, 0);
        } else {
            call<player_speed_limits>(ctx, r.at);
            const input_action aim = bound_action(ctx, binding_aim_lock);
            // Latch 0 or 3 lets the held input lock the aim. Writing 3 keeps the next frames
            // eligible, while another latch value leads to free movement.
            if ((aim.latch() == 0 || aim.latch() == 3) && (aim.state() & input_action_held)) {
                aim.set_latch(3);
                call<player_aim_move_step>(ctx, o.at);
            } else {
                call<player_free_move_step>(ctx, o.at);
                if (!o.has_flags_a(flags_a_bits::is_new)) call<scope_view_request>(ctx);
            }
        }
    }
    call<player_heading_mark>(ctx, o.at);

    if (r.display_turn() != 0) {
        o.set_flags_d(o.flags_d() | flags_d_bits::moving);
        const s32 d = (s32)call<ease_curve_step>(ctx, 1, (u32)(s32)r.display_turn(), (u32)(s32)r.display_turn_frames(),
                                                 (u32)r.display_turn_done());
        // display_yaw carries 16 fraction bits, so the eased steps add up without losing their
        // small parts; 0x04000000 reads as yaw 1024.
        r.set_display_yaw(r.display_yaw() - d);
        m.set_alternate_yaw((s16)((r.display_yaw() >> 16) & 0xfff));
        r.set_display_turn_done((u16)(r.display_turn_done() + 1));
        if ((s16)r.display_turn_done() == r.display_turn_frames()) {
            r.set_display_turn(0);
            // On the last step the real yaw takes over the displayed one, so the two agree once
            // the turn is over.
            m.set_yaw(m.alternate_yaw());
            player_motion_events.set(ctx, player_motion_events(ctx) | motion_cmd::alternate_yaw | motion_cmd::rebuild);
        }
    }
    // The movement steps collect events and commands in the frame words, so this merge has to
    // follow them, and the checks below rely on the merged commands.
    r.set_events(r.events() | player_frame_events(ctx));
    m.set_commands(m.commands() | player_motion_events(ctx));

    if (r.desired_heading() != (s32)player_yaw(ctx)) {
        m.set_aim_heading(r.desired_heading());
        m.set_turn_rate((s16)r.frame_turn_rate());
        if ((r.limits() & move_limit::turn_cap) && r.turn_cap() < (s16)r.frame_turn_rate())
            m.set_turn_rate((s16)r.turn_cap());
        if (m.turn_rate() > 0) {
            m.set_commands(m.commands() | motion_cmd::turn_to_heading);
            o.set_flags_d(o.flags_d() | flags_d_bits::moving);
        }
        // On the first walking frame, a turn larger than one frame's rate is made before stepping
        // off. With a rate of 150 and 200 units to go, the walk commands are dropped and the
        // uncapped rate becomes 300. The walking count returns to 0 so that the next frame is
        // tested again.
        if ((m.commands() & (motion_cmd::forward | motion_cmd::backward)) && r.running_frames() == 0 &&
            r.walking_frames() == 1 && !o.has_flags_c(flags_c_bits::brake)) {
            r.set_walking_frames(0);
            const s32 diff = abs32((s32)call<angle_difference>(ctx, (u32)r.desired_heading(), player_yaw(ctx)));
            if ((s32)r.frame_turn_rate() < diff) {
                m.set_speed_scale(1);
                m.set_commands(m.commands() & ~(motion_cmd::forward | motion_cmd::backward));
                m.set_turn_rate((s16)(m.turn_rate() * 2));
            }
        }
    }
    // The alternate yaw follows the real yaw unless one of these states or a display turn needs it
    // separate; then the motion step is asked to use it.
    if (!(r.state() & 4) && !(player_state_now(ctx) & 2) && r.display_turn() == 0)
        m.set_alternate_yaw(m.yaw());
    else
        m.set_commands(m.commands() | motion_cmd::alternate_yaw | motion_cmd::rebuild);
}

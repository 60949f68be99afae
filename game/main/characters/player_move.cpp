// The player's movement step on the ground: standing and moving, turns in
// place, the speed ramp, walking and running counts, the brake after a run
// and aim-locked movement.
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/short_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 stop_path_factor = 3072;
constexpr u32 curve_pairs_max = 1024;  // a table without a larger speed ends the walk here

struct guest_pair : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s32, x, 0);
    GUEST_FIELD(s32, y, 4);
    using guest_record::guest_record;
};

// Clearing is applied last, so a bit passed in both masks ends up cleared.
void flags_set(guest_context& ctx, u32 set, u32 clear = 0) {
    player_input_flags.set(ctx, (player_input_flags(ctx) | set) & ~clear);
}

// The weapon state record of an object; 0 (logged) when it has no private block.
u32 aim_of(guest_context& ctx, u32 object) {
    const u32 block = object != 0 ? game_object(ctx, object).private_block() : 0;
    if (block != 0) return player_private(ctx, block).weapon_state().at;
    log_printf("player movement: object %08x has no private block\n", object);
    return 0;
}
// A missing record reads as no flags, so callers may pass 0, and a set flag proves that aim is not
// 0.
u16 aim_flags(guest_context& ctx, u32 aim) { return aim != 0 ? aim_targets(ctx, aim).flags() : 0; }


// The frame of the yaw toward the aim point: the point and the angles.
struct aim_yaw_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_SUBRECORD(short_vector, angles, 28);
    using guest_record::guest_record;
};

// The yaw from the object toward the aim point.
s32 yaw_to_aim(guest_context& ctx, const game_object& o, u32 aim) {
    guest_frame_of<aim_yaw_frame> f(ctx);
    const long_vector p = f->point();
    const short_vector a = f->angles();
    const aim_targets t(ctx, aim);
    // The point is copied into the frame because angles_toward_point takes guest addresses. The
    // record is read without a test, so aim must not be 0 here.
    for (u32 i = 0; i < 3; ++i) p.set_v(i, t.aim_point(i));
    call<angles_toward_point>(ctx, o.position_address(0), p.at, a.at, 0);
    return a.y();
}

// Player control holds the heading the weapon asks for.
void hold_heading(guest_context& ctx, const character_record& r, const motion_record& m, u32 aim) {
    // The motion record, player_yaw and the desired heading all get the same value; if one
    // differed, player_control_update would request a turn away from the held heading.
    const u16 h = aim_targets(ctx, aim).held_heading();
    m.set_yaw((s16)h);
    m.set_commands(m.commands() | motion_cmd::alternate_yaw | motion_cmd::rebuild);
    player_yaw.set(ctx, h);
    r.set_desired_heading(h);
    r.set_events(r.events() & ~character_event::turn_in_place);
}
}  // namespace

// Runs after player_control_update has set the desired heading and speed. It takes either the
// standing or the moving branch, then turns the resulting speed into the motion record's scale,
// and last lets the aim point override the facing. Most results go into the shared frame words,
// which the caller merges into the records afterwards.
GUEST_FUNCTION(0x8002221c, player_move_step, (game_object o, u32 aim_lock) -> void) {
    charge(ctx, 120);
    if (o.character() == 0 || o.motion() == 0) {
        log_printf("player_move_step: object %08x lacks its character or motion record\n", o.at);
        return;
    }
    const character_record r(ctx, o.character());
    const motion_record m(ctx, o.motion());
    const u32 aim = aim_of(ctx, current_object(ctx));
    const bool crouching = (r.state() & character_state::crouching) != 0;

    // Sorts both headings into quarter turns offset by 256 units: 700 falls in quarter 0, 800 in
    // quarter 1, and 3900 wraps round to quarter 0. Under countdown_stopped, movement is refused
    // only when both lie in the same quarter.
    const u32 q_want = (((u32)r.desired_heading() + 256) & 0xfff) >> 10;
    const u32 q_face = (((u32)(s32)m.yaw() + 256) & 0xfff) >> 10;
    if ((r.state() & character_state::countdown_stopped) && q_want == q_face) r.set_desired_speed(0);
    if (crouching) {
        if (r.desired_speed() != 0) {
            // Crouching has one speed, and 125 just meets the full-speed test further down. With
            // frames_since_stop held at 0, each crouched step is handled like a first step,
            // including the test for a turn in place.
            r.set_desired_speed(125);
            o.set_flags_c(o.flags_c() & ~flags_c_bits::brake);
            r.set_frames_since_stop(0);
            r.set_moving_frames(0);
        }
        flags_set(ctx, input_flag::analog);
    }
    if (r.events() & character_event::stop) {
        r.set_desired_speed(0);
        flags_set(ctx, 0, input_flag::full_speed | input_flag::turning);
    }
    // While the brake flag is set and not overruled by the limits, input is treated as standing
    // still even though a direction is held.
    const bool braking = o.has_flags_c(flags_c_bits::brake) && !(r.limits() & move_limit::ignore_brake);
    if (r.desired_speed() == 0 || braking) {
        r.set_moving_frames(0);
        r.set_current_speed(0);
        r.set_frames_since_stop(0);
        r.set_idle_frames(r.idle_frames() + 1);
        o.set_flags_d(o.flags_d() & ~0x50000u);
        flags_set(ctx, 0, input_flag::full_speed);
        if (aim_flags(ctx, aim) & aim_bits::hold_heading) {
            hold_heading(ctx, r, m, aim);
        } else if (aim_lock != 0) {
            call<player_aim_move>(ctx, o.at);
        } else {
            // A turn in place begun earlier is carried on after the input is released, until the
            // yaw reaches turn_heading. The remembered heading is updated too, because
            // player_move_input returns it on frames without input.
            if ((player_input_flags_last(ctx) & input_flag::turning) &&
                call<angle_difference>(ctx, player_yaw(ctx), (u32)r.turn_heading()) != 0) {
                r.set_remembered_speed(r.desired_speed());
                r.set_peak_speed(r.desired_speed());
                r.set_desired_heading(r.turn_heading());
                r.set_remembered_heading((u32)r.turn_heading());
                flags_set(ctx, input_flag::analog | input_flag::turning, input_flag::full_speed);
                player_frame_events.set(ctx, player_frame_events(ctx) | character_event::turn_in_place);
                r.set_frame_turn_rate(300);
            }
            // Making player_yaw equal to the desired heading suppresses the turn request at the
            // end of player_control_update, so a standing player does not rotate.
            if (!(player_input_flags(ctx) & input_flag::turning)) player_yaw.set(ctx, (u32)r.desired_heading());
        }
        // The counts survive three idle frames, so a short release does not end a run. Aim-locked
        // steps do not get here while player_aim_move has its records, since it sets the idle
        // count back to 0.
        if (r.idle_frames() >= 4) {
            if ((r.previous_events() & 2) || player_brake_veto(ctx) > 1) {
                r.set_running_frames(0);
            } else {
                // The brake needs at least 30 running frames and must be tested before the count
                // is cleared.
                if (!o.has_flags_c(flags_c_bits::brake) && r.running_frames() > 29)
                    o.set_flags_c(o.flags_c() | flags_c_bits::brake);
                r.set_running_frames(0);
                r.set_walking_frames(0);
            }
        }
        // Zeroed after use, so a veto has to be raised again to affect a later step.
        player_brake_veto.set(ctx, 0);
    } else {
        r.set_idle_frames(0);
        r.set_moving_frames(r.moving_frames() + 1);
        if (player_state_now(ctx) & 2) {
            // The speeds are zeroed but the running and walking counts stay as they are, and the
            // event code after this branch still runs.
            r.set_desired_speed(0);
            r.set_current_speed(0);
            flags_set(ctx, 0, input_flag::full_speed);
            r.set_frames_since_stop(0);
            r.set_moving_frames(0);
        } else {
            bool start = true;
            // Without the analog flag the speed came from the d-pad, whose 124 is raised to 127
            // and counts as full speed at once.
            if (!(player_input_flags(ctx) & input_flag::analog)) {
                r.set_desired_speed(127);
                flags_set(ctx, input_flag::full_speed);
            }
            if (r.frames_since_stop() == 0 && aim_lock == 0) {
                const s32 d = (s32)call<angle_difference>(ctx, player_yaw(ctx), (u32)r.desired_heading());
                // On the first step, more than 256 units, 22.5 degrees, between yaw and wanted
                // heading means turning before walking. A smaller angle starts at the desired
                // speed directly, without ramping up to it.
                if ((d < 0 ? -d : d) > 256 && !(r.limits() & move_limit::no_turn_in_place)) {
                    flags_set(ctx, input_flag::analog | input_flag::turning, input_flag::full_speed);
                    player_frame_events.set(ctx, player_frame_events(ctx) | character_event::turn_in_place);
                    r.set_frame_turn_rate(crouching ? 75 : 300);
                    r.set_turn_heading(r.desired_heading());
                    // frames_since_stop then stays 0, so the angle is tested again next frame and
                    // walking starts once it is small enough.
                    start = false;
                } else {
                    flags_set(ctx, 0, input_flag::turning);
                    r.set_current_speed((s16)r.desired_speed());
                }
            }
            call<player_speed_ramp>(ctx, r.at);
            if (start) {
                flags_set(ctx, input_flag::analog);
                r.set_frames_since_stop(r.frames_since_stop() + 1);
                if (r.current_speed() >= 125) flags_set(ctx, input_flag::analog | input_flag::full_speed);
            }
            // Fixed before player_aim_move may clear the flag, so state and counts agree. A turn
            // in place has cleared full_speed and so counts as a walking frame, which the
            // first-frame check in player_control_update looks for.
            const bool running = (player_input_flags(ctx) & input_flag::full_speed) != 0;
            if (running) {
                r.set_state(r.state() | character_state::running);
            } else {
                r.set_state(r.state() | character_state::walking);
                if (aim_flags(ctx, aim) & aim_bits::hold_heading) {
                    hold_heading(ctx, r, m, aim);
                } else if (aim_lock != 0) {
                    flags_set(ctx, 0, input_flag::turning);
                    call<player_aim_move>(ctx, o.at);
                }
            }
            if (running) {
                r.set_running_frames(r.running_frames() + 1);
                r.set_walking_frames(0);
            } else {
                r.set_walking_frames(r.walking_frames() + 1);
                r.set_running_frames(0);
            }
            player_brake_veto.set(ctx, 0);
        }
        // An aim-locked walk sends nothing here, because player_aim_move has already written its
        // walking or backing event and command to the records.
        if (player_input_flags(ctx) & input_flag::full_speed) {
            player_frame_events.set(ctx, player_frame_events(ctx) | character_event::running);
            player_motion_events.set(ctx, player_motion_events(ctx) | 0x88);
        } else if (aim_lock == 0) {
            player_frame_events.set(ctx, player_frame_events(ctx) | character_event::walking);
            player_motion_events.set(ctx, player_motion_events(ctx) | motion_cmd::forward);
        }
        o.set_flags_d(o.flags_d() | flags_d_bits::moving);
        if (crouching) r.set_frames_since_stop(0);
    }

    if (r.current_speed() < 0) {
        m.set_speed_scale(0);
    } else {
        // The curve is used while the analog flag is set. An aim-locked walk has had that flag
        // cleared by player_aim_move and gets the fixed factor instead.
        m.set_speed_scale((player_input_flags(ctx) & input_flag::analog)
                              ? (s32)call<piecewise_linear_lookup>(ctx, player_speed_curve, (u32)(s32)r.current_speed())
                              : (s32)stop_path_factor);
        if (r.limits() & move_limit::no_speed_scale) {
            m.set_commands(m.commands() & ~motion_cmd::scale_speed);
            o.set_flags_c(o.flags_c() & ~flags_c_bits::brake);
        }
    }
    // Comes last so that facing the aim point replaces the yaw player_aim_move chose, which may
    // follow the walking direction instead.
    if (aim_lock == 1 && (r.limits() & move_limit::face_aim) && aim != 0) {
        const s32 y = yaw_to_aim(ctx, o, aim);
        flags_set(ctx, 0, input_flag::turning);
        player_yaw.set(ctx, (u32)y);
        r.set_desired_heading(y);
        m.set_yaw((s16)y);
        m.set_commands(m.commands() | motion_cmd::alternate_yaw | motion_cmd::rebuild);
        r.set_events(r.events() & ~character_event::turn_in_place);
    }
}

GUEST_FUNCTION(0x80021b2c, player_free_move_step, (game_object player) -> void) {
    charge(ctx, 4);
    call<player_move_step>(ctx, player, 0);
}

GUEST_FUNCTION(0x80021ea4, player_aim_move_step, (game_object player) -> void) {
    charge(ctx, 4);
    call<player_move_step>(ctx, player, 1);
}

// Moves the current speed toward the desired one.
GUEST_FUNCTION(0x80021ec4, player_speed_ramp, (character_record r) -> void) {
    charge(ctx, 30);
    s32 acc = 5, dec = 10;
    // While frames_since_stop is 0 the speed may rise by half the desired value, so 100 gives 50
    // from rest. An acceleration set through the limits replaces even that.
    if (r.frames_since_stop() == 0) acc = (s32)(r.desired_speed() >> 1);
    if (r.limits() & move_limit::acceleration) acc = r.acceleration();
    if (r.limits() & move_limit::deceleration) dec = r.deceleration();
    const s32 cur = r.current_speed(), want = (s32)r.desired_speed();
    // The last step is shortened to land on the target: with the defaults, 40 toward 120 gives 45,
    // 120 toward 40 gives 110, and 42 toward 40 gives 40.
    if (want < cur)
        r.set_current_speed((s16)(dec < cur - want ? cur - dec : want));
    else
        r.set_current_speed((s16)(acc < want - cur ? cur + acc : want));
}

// The frame's minimum and maximum desired speed.
GUEST_FUNCTION(0x80021f58, player_speed_limits, (character_record r) -> void) {
    charge(ctx, 20);
    // The minimum applies to a desired speed of 0 as well, so it moves the player without input.
    // The maximum is tested second and wins if the two conflict.
    if ((r.limits() & move_limit::min_speed) && r.desired_speed() < r.min_speed()) {
        r.set_desired_speed(r.min_speed());
        // Marking the speed as analog keeps player_move_step from replacing the limited value with
        // 127.
        flags_set(ctx, input_flag::analog);
    }
    if ((r.limits() & move_limit::max_speed) && r.max_speed() < r.desired_speed()) {
        r.set_desired_speed(r.max_speed());
        flags_set(ctx, input_flag::analog);
    }
}

// Aim-locked movement: face the aim point and walk toward it or back away.
GUEST_FUNCTION(0x80021fe0, player_aim_move, (game_object o) -> void) {
    charge(ctx, 60);
    const u32 aim = aim_of(ctx, o.at);
    if (aim == 0 || o.character() == 0 || o.motion() == 0) return;
    const character_record r(ctx, o.character());
    const motion_record m(ctx, o.motion());
    o.set_flags_c(o.flags_c() & ~flags_c_bits::brake);
    o.set_flags_d(o.flags_d() | flags_d_bits::aim_moving);
    r.set_idle_frames(0);
    flags_set(ctx, 0, input_flag::analog | input_flag::full_speed);
    const s32 t = yaw_to_aim(ctx, o, aim);
    // With no direction given, the heading becomes the aim yaw, so the difference below is 0 and
    // the player faces the target.
    if (r.desired_speed() == 0) r.set_desired_heading(t);
    const s32 d = (s32)call<angle_difference>(ctx, (u32)t, (u32)r.desired_heading());
    s32 face;
    // One unsigned comparison accepts differences from -1421 to 626, a half turn set off centre:
    // 626 gives 2047 and passes, 627 gives 2048 and fails, and anything below -1421 wraps to a
    // huge value.
    if ((u32)(d + 1421) < 2048) {
        face = r.desired_heading();
        if (r.desired_speed() != 0) {
            r.set_events(r.events() | character_event::walking);
            m.set_commands(m.commands() | motion_cmd::forward);
        }
    } else {
        // Outside that range the player faces opposite to the heading and walks backward along it:
        // a heading of 500 gives a facing of 2548.
        face = (r.desired_heading() - 2048) & 0xfff;
        if (r.desired_speed() != 0) {
            r.set_events(r.events() | character_event::backing);
            m.set_commands(m.commands() | motion_cmd::backward);
        }
    }
    const s32 e = (s32)call<angle_difference>(ctx, (u32)face, player_yaw(ctx));
    // More than a quarter turn from the present yaw is not taken in one jump. The walk is
    // cancelled and the facing becomes the desired heading, which player_control_update then turns
    // toward at its normal rate.
    if (e < -1024 || e > 1024) {
        r.set_events(r.events() & ~0x28u);
        m.set_commands(m.commands() & ~(motion_cmd::forward | motion_cmd::backward));
        r.set_desired_heading(face);
    } else {
        // Within a quarter turn the yaw is set at once, and player_yaw is set with it so that no
        // further turn is requested.
        m.set_yaw((s16)face);
        m.set_commands(m.commands() | motion_cmd::alternate_yaw | motion_cmd::rebuild);
        player_yaw.set(ctx, (u32)face);
        r.set_desired_heading(face);
        r.set_events(r.events() & ~character_event::turn_in_place);
    }
    if (r.desired_speed() != 0) m.set_speed_scale((s32)stop_path_factor);
    const aim_targets a(ctx, aim);
    a.set_flags((u16)(a.flags() | aim_bits::free_aim));
}

// y at x on a curve of (x, y) pairs with ascending x, linear between pairs.
GUEST_FUNCTION(0x80022898, piecewise_linear_lookup, (u32 table, s16 x) -> s32) {
    charge(ctx, 12);
    guest_pair lower(ctx, table), upper(ctx, table);
    // Stops at the first pair whose x lies above the argument, with lower one pair behind, so an
    // argument equal to a pair's x yields that pair's y. The table needs a last x above every
    // argument, since its length is not passed in.
    for (u32 n = 0; x >= upper.x() && n < curve_pairs_max; ++n) {
        charge(ctx, 6);
        lower = upper;
        upper = guest_pair(ctx, upper.at + guest_pair::record_size);
    }
    if (lower.at == upper.at) return lower.y();  // below the first pair: its value
    const s32 dx = upper.x() - lower.x();
    // A walk ended by the comparison has lower.x at or below x and upper.x above it, so dx is
    // positive. Zero can arise only after the pair limit has ended the walk.
    if (dx == 0) guest_break(ctx, piecewise_linear_lookup::address);
    // Between (0, 0) and (100, 1000), an x of 25 gives 0 + 1000 * 25 / 100 = 250.
    return lower.y() + guest_sdiv((upper.y() - lower.y()) * (x - lower.x()), dx).quot;

}

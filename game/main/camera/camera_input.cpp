// The player's look input and the mode handlers that force the camera's
// target angles; two object routines of the same module.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/aim_targets.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_group.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/skeleton_record.h"
#include "game/records/motion_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Turns pad input, aim points and the weapon's aim into camera angles. Most routines write forced
// targets, which the follow loop's approach step then takes over at once, with -1 left on an axis
// nobody steers. The close view works differently: it writes the angles and fixed points itself,
// first waiting for the eye to arrive and then reading the pad. Direction buttons pass through a
// shared claim, so a press already taken by another user is ignored. The last two routines act on
// the current object and share no state with the camera.
constexpr u32 camera_claim = 2;
constexpr u32 binding_camera = 6;  // the camera action's slot in the binding table
constexpr u32 stick_threshold = 30;
constexpr s32 close_view_reach_sq = 30625; // 175 units
constexpr u32 model_hidden = 0x1;
GUEST_GLOBAL(s16, close_view_distance, 0x800c820c);
GUEST_GP_GLOBAL(short_vector, close_view_angles, 2388, 0x800f0564);

enum direction { up = 0, down = 1, left = 2, right = 3 };

// A direction action that is held and free (or the camera's): claimed.
bool direction_held(guest_context& ctx, direction d) {
    input_action a = action_table(ctx, (u32)d);
    if ((a.state() & input_action_held) == 0) return false;
    // A latch of 0 means that nobody has claimed the action. A held action claimed by another user
    // counts as not pressed.
    if (a.latch() != 0 && a.latch() != camera_claim) return false;
    a.set_latch(camera_claim);
    return true;
}

// First of a pair that is held; the second only when the first gave nothing.
s32 pair_input(guest_context& ctx, direction first, direction second, s32 amount) {
    // When the first direction is held the second is neither read nor claimed, so pressing both
    // gives the first.
    if (direction_held(ctx, first)) return -amount;
    if (direction_held(ctx, second)) return amount;
    return 0;
}

// Adding a quarter turn (1024) moves level pitch away from the wrap at 0, so one range check
// covers both sides of it. Pitch 4000 with delta 40 becomes 928, then 968, and returns as 4040.
// The delta is added after the mask so that overshoot is still seen: a shifted 40 with delta -40
// gives 0, below a lower limit of 32, and yields the below value.
s32 clamp_shifted_pitch(s32 pitch, s32 delta, s32 lo, s32 hi, s32 below, s32 above) {
    const s32 v = ((pitch + 1024) & 0xfff) + delta;
    if (v < lo) return below & 0xfff;
    if (v > hi) return above;
    return (v - 1024) & 0xfff;
}

void hide_model(guest_context& ctx, const game_object& o) {
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    s.set_flags(s.flags() | model_hidden);
}
// A frame of one scratch point of three s16.
struct point_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

// camera_close_view's frame: the view's rotation and the point ahead.
struct close_view_frame : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(gte_matrix, rotation, 16);
    GUEST_SUBRECORD(short_vector, ahead, 48);
    using guest_record::guest_record;
};

// camera_close_view_points's frame: the eye and look-at as long vectors and
// the offset turned into the target's frame.
struct close_points_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(long_vector, from, 16);
    GUEST_SUBRECORD(long_vector, to, 28);
    GUEST_SUBRECORD(short_vector, offset, 40);
    using guest_record::guest_record;
};
}  // namespace

// Player look input: the direction buttons while the camera button is held,
// else the second stick; scaled down as the camera closes in.
GUEST_FUNCTION(0x80015bb0, camera_update, (camera_state c) -> void) {
    charge(ctx, 40);
    s32 dv = 0, dh = 0;
    // The bindings are a plain table of input_action addresses.
    const input_action camera_action = bound_action(ctx, binding_camera);
    const game_flow_record pad = game_flow(ctx);
    // While the camera button is held the second stick is ignored, even if no direction is
    // pressed.
    if (camera_action.state() & input_action_held) {
        dv = pair_input(ctx, up, down, 40);
        dh = pair_input(ctx, left, right, 60);
    } else if ((pad.pad_mode() & pad_mode_bits::analog) && pad.right_stick().magnitude() > stick_threshold) {
        dv = (pad.right_stick().raw_y() * 5) >> 4;
        dh = (pad.right_stick().raw_x() * 15) >> 5;
    }
    // Without input the forced targets stay at -1 and the flags are unchanged, which lets follow
    // run the mode's handler instead.
    if (dv == 0 && dh == 0) return;
    // The factor is the distance as a share of the mode's distance, in 4096ths, plus a quarter. At
    // half the distance it is 3072, so an input of 40 becomes 30; from three quarters onward the
    // input is used in full.
    s32 k = guest_sdiv((s32)c.distance() << 12, c.mode_distance()).quot + 1024;
    if (k > 4096) k = 4096;
    dv = (dv * k) >> 12;
    dh = (dh * k) >> 12;
    u32 flags = c.flags();
    if (dv != 0) {
        // The limits are the same bounds in shifted and plain form: 32 and 2016 less 1024 are -992
        // and 992, the latter pair being the pitch returned at each end.
        c.set_forced_target(0, (s16)clamp_shifted_pitch(c.angle(0), dv, 32, 2016, -992, 992));
        flags |= camera_flags::pitch_input;
    }
    if (dh != 0) {
        // The input is subtracted here but added in the close view. Yaw 20 with input 60 gives
        // -40, which wraps to 4056.
        c.set_forced_target(1, (s16)((c.angle(1) - dh) & 0xfff));
        flags |= camera_flags::yaw_input;
    }
    // Dropping target_moving makes follow treat the camera as steered: it picks the steered
    // collision test and won't switch to the trail when the view is blocked.
    c.set_flags(flags & ~camera_flags::target_moving);
}

GUEST_FUNCTION(0x80015e4c, camera_yaw_follow_source, (camera_state c) -> void) {
    charge(ctx, 4);
    // Only yaw is forced, so the pitch can still follow the mode's own target.
    c.set_forced_target(1, short_vector(ctx, c.angle_source()).y());
}

GUEST_FUNCTION(0x80015e60, camera_aim_at_point, (camera_state c) -> void) {
    charge(ctx, 12);
    guest_frame_of<point_frame> frame(ctx);
    const short_vector a = frame->point();
    // The angles run from the look-at to the aim point, so the orbit places the eye on the far
    // side of the look-at, in line with both.
    call<angles_toward_point_short>(ctx, c.look_at_point_address(), c.aim_point_address(), a.at, 1u);
    c.set_forced_target(0, a.x());
    c.set_forced_target(1, a.y());
}

GUEST_FUNCTION(0x80015ea4, camera_yaw_at_point, (camera_state c) -> void) {
    charge(ctx, 10);
    guest_frame_of<point_frame> frame(ctx);
    const short_vector a = frame->point();
    call<angles_toward_point_short>(ctx, c.look_at_point_address(), c.aim_point_address(), a.at, 0u);
    // The pitch is not forced, unlike in camera_aim_at_point.
    c.set_forced_target(1, a.y());
}

// The close view: the fixed eye comes to the target; once there the hero's
// model is hidden and the pad turns the view directly.
GUEST_FUNCTION(0x80015ee0, camera_close_view, (camera_state c) -> void) {
    charge(ctx, 40);
    if (c.close_view_state() == 0) {
        s32 sq = 0;
        for (u32 i = 0; i < 3; ++i) {
            // The previous frame's eye is the one measured, as this frame's hasn't been worked out
            // yet when the handler runs.
            const s32 d = c.target_point(i) - c.prev_eye_point(i);
            sq += d * d;
        }
        if (sq < close_view_reach_sq) {
            const game_object player(ctx, player_object(ctx));
            if (player.model_instance() != 0) hide_model(ctx, player);
            // The links form a chain: the first comes from the player and each further one from
            // the object just hidden.
            for (u32 child = player.child_link(); child != 0; child = game_object(ctx, child).child_link()) {
                charge(ctx, 8);
                hide_model(ctx, game_object(ctx, child));
            }
            // With the state now 1, control falls through to the pad code in the same frame, and
            // later frames skip the approach.
            c.set_close_view_state(1);
        }
        if (c.close_view_state() == 0) {
            // Until the eye arrives, its goal is rebuilt each frame so that it keeps up with a
            // moving target.
            call<camera_close_view_points>(ctx, c.at);
            return;
        }
    }
    s32 dp = 0, dy = 0;
    const game_flow_record pad = game_flow(ctx);
    if ((pad.pad_mode() & pad_mode_bits::analog) && pad.left_stick().magnitude() > stick_threshold) {
        dp = (pad.left_stick().raw_y() * 25) >> 6;
        dy = (pad.left_stick().raw_x() * 25) >> 6;
    } else {
        // No camera button is needed here, and the directions are read whenever the left stick is
        // inside its threshold or the pad isn't analog.
        dp = pair_input(ctx, up, down, 50);
        dy = pair_input(ctx, left, right, 50);
    }
    // The angle is set directly because the fixed-eye branch of camera_control doesn't run the
    // approach step that would take up a forced target. The limits of 512 and 1792 stand for
    // pitches of -512 and 768.
    if (dp != 0) c.set_angle(0, (s16)clamp_shifted_pitch(c.angle(0), dp, 512, 1792, -512, 768));
    if (dy != 0) c.set_angle(1, (s16)((c.angle(1) + dy) & 0xfff));
    // With no turn the look-at from earlier frames still holds, so the points are left alone.
    if (dp == 0 && dy == 0) return;
    guest_frame_of<close_view_frame> frame(ctx);
    const gte_matrix r = frame->rotation();
    const short_vector ahead = frame->ahead();
    call<rotation_from_angles>(ctx, c.angle_address(), r.at);
    ahead.set_x(0), ahead.set_y(0), ahead.set_z(close_view_distance(ctx));
    call<matrix_apply_short>(ctx, r.at, ahead.at, ahead.at);
    for (u32 i = 0; i < 3; ++i) {
        c.set_fixed_look_at(i, (s16)(c.fixed_eye(i) + ahead.v(i)));
        // camera_control computed the look-at point before calling this handler, so it must be
        // written again here or the turn would show late.
        c.set_look_at_point(i, (s16)(c.fixed_look_at(i) + c.look_ahead_offset(i)));
    }
}

GUEST_FUNCTION(0x800162c4, camera_close_view_points, (camera_state c) -> void) {
    charge(ctx, 40);
    const gte_matrix m(ctx, c.target());
    const s32 d = close_view_distance(ctx);
    for (u32 i = 0; i < 3; ++i) {
        c.set_fixed_eye(i, c.target_point(i));
        // The third column of the target's matrix is its forward axis in 4096ths: a component of
        // 2048 at distance 400 moves the look-at by 200.
        c.set_fixed_look_at(i, (s16)(c.fixed_eye(i) + ((d * m.m(3 * i + 2)) >> 12)));
    }
    guest_frame_of<close_points_frame> frame(ctx);
    const long_vector from = frame->from(), to = frame->to();
    const short_vector o = frame->offset();
    for (u32 i = 0; i < 3; ++i) from.set_v(i, c.fixed_eye(i)), to.set_v(i, c.fixed_look_at(i));
    // The angles are taken before the offset is added. The offset shifts both points equally, so
    // it wouldn't change the direction.
    call<angles_toward_point>(ctx, from.at, to.at, close_view_angles.address, 1u);
    // Turning the offset by the target's matrix keeps the eye at the same place relative to the
    // target whichever way it faces.
    call<matrix_apply_short>(ctx, m.at, c.close_view_offset_address(), o.at);
    for (u32 i = 0; i < 3; ++i) {
        c.set_fixed_eye(i, (s16)(c.fixed_eye(i) + o.v(i)));
        c.set_fixed_look_at(i, (s16)(c.fixed_look_at(i) + o.v(i)));
    }
}

// The aim mode: the forced angles follow the weapon's aim, toward the target
// when one is known.
GUEST_FUNCTION(0x800164d4, camera_aim_follow_weapon, (camera_state c) -> void) {
    charge(ctx, 20);
    const aim_targets w = player_private(ctx, game_object(ctx, player_object(ctx)).private_block()).weapon_state();
    if (w.target_locked() != 0) {
        guest_frame_of<point_frame> frame(ctx);
        const short_vector a = frame->point();
        call<angles_toward_point_short>(ctx, c.target_point_address(), w.aim_point_address(), a.at, 1u);
        // The angles are stored in the weapon's record as well, so once the lock ends the camera
        // carries on from whatever aim is there.
        w.set_aim_angle(0, a.x());
        w.set_aim_angle(1, a.y());
    }
    c.set_forced_target(0, w.aim_angle(0));
    c.set_forced_target(1, w.aim_angle(1));
    // As with player input, clearing target_moving makes follow treat the view as steered.
    c.set_flags((c.flags() & ~camera_flags::target_moving) | camera_flags::aim_follow);
}

// Releases the current object's link to its entity group.
GUEST_FUNCTION(0x8001568c, object_group_link_release, () -> void) {
    charge(ctx, 30);
    game_object o(ctx, current_object(ctx));
    const u32 group = entity_record(ctx, o.entity()).group();
    if (group == 0) return;
    // These bits are cleared before the linked member is looked up, so the object's own side is
    // released even when one of the returns below is taken.
    o.set_flags_c(o.flags_c() & ~0x21u);
    o.set_flags_d(o.flags_d() & ~0x2000u);
    o.set_flags_b(o.flags_b() & ~0x2u);
    o.set_flags_a(o.flags_a() & ~0x4000u);
    const u32 status = call<entity_group_status>(ctx, 5u, group, 0u);
    const u32 member = group_status(ctx, status).selected();  // the group's linked member
    if (member == 0) return;
    const u32 found = call<object_lookup>(ctx, (u32)entity_record(ctx, member).id(), 2u, 0u);
    if (found == 0) return;
    game_object m(ctx, found);
    // Bit 0x2 is reset to the class's value, not simply cleared: a class with the bit set turns it
    // on even if the object had it off.
    const u32 keep = class_descriptor(ctx, m.class_desc()).entity_flags_b() & 0x2u;
    m.set_flags_b((m.flags_b() & ~0x2u) | keep);
    const entity_record me(ctx, m.entity());
    if (me.type() == 38)
        call<state_flags_command_ext>(ctx, me.at, m.at, 3u, 0u);
    else
        m.set_flags_e(m.flags_e() | 0x4000000u);
}

// Sets the current object's velocity (motion types 2 and 3).
GUEST_FUNCTION(0x80015798, object_velocity_set, (short_vector v) -> void) {
    charge(ctx, 20);
    game_object o(ctx, current_object(ctx));
    o.set_flags_e((o.flags_e() | 0x20000u) & ~0x400000u);
    motion_record m(ctx, o.motion());
    m.set_commands(m.commands() | 0x200u);
    const u8 type = class_descriptor(ctx, o.class_desc()).motion_type();
    if (type == 2 || type == 3)
        for (u32 i = 0; i < 3; ++i) m.set_aim(i, v.v(i));
}

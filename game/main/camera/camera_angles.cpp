// The orbit of a following camera: pitch, yaw and distance steered toward
// their targets, and the eye and camera matrix built from them.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr u32 axis_pitch = 0, axis_yaw = 1;
constexpr s32 drag_steep_low = 596, drag_steep_high = 3500;
constexpr s32 drag_facing_min = 342, drag_facing_max = 3072;
constexpr s16 steered_near = 500, steered_min_distance = 100;
constexpr s16 pitch_guard = 3104;

s32 abs32(s32 v) { return v < 0 ? -v : v; }

// camera_drag_follow's frame: the shifted eye and the angles toward the look-at.
struct drag_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, eye, 16);
    GUEST_SUBRECORD(short_vector, angles, 24);
    using guest_record::guest_record;
};

// camera_eye_from_angles's frame: the offset behind the look-at.
struct eye_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, back, 16);
    using guest_record::guest_record;
};
}  // namespace

// The mode's angle for one axis, relative to the angle source unless the
// mode's angles are absolute.
GUEST_FUNCTION(0x800178f0, camera_mode_angle_target, (camera_state c, u32 axis_given) -> void) {
    const u32 axis = axis_given & 1;
    charge(ctx, 14);
    if (c.has_mode(mode_bits::hold_targets_while_moving) && c.has_flags(camera_flags::target_moving)) return;
    const s16 t = c.mode_angle(axis);
    c.set_mode_target(axis, t);
    if (t != -1 && !c.has_mode(mode_bits::absolute_angles))
        c.set_mode_target(axis, (s16)((t + short_vector(ctx, c.angle_source()).v(axis)) & 0xfff));
}

// Forced targets are taken at once; mode targets by at most the mode's step
// per frame, and dropped inside their dead zone. The difference is measured
// from the frame-start angle, the step added to the current one.
GUEST_FUNCTION(0x80018124, camera_angles_approach, (camera_state c) -> void) {
    charge(ctx, 30);
    bool pending[2] = {true, true}, assigned[2] = {false, false};
    s32 target[2] = {0, 0}, diff[2] = {0, 0}, speed[2] = {0, 0};
    for (int pair = 0; pair < 2; ++pair) {
        const bool forced = pair == 0;
        for (u32 axis : {axis_yaw, axis_pitch}) {
            charge(ctx, 10);
            const s16 t = forced ? c.forced_target(axis) : c.mode_target(axis);
            if (!pending[axis] || t == -1) continue;
            const s32 d = (s32)call<angle_difference>(ctx, (u32)(s32)t, (u32)(s32)c.start_angle(axis));
            if (!forced && abs32(d) <= c.dead_zone(axis)) {
                c.set_mode_target(axis, -1);
                continue;
            }
            pending[axis] = false;
            assigned[axis] = true;
            target[axis] = t;
            diff[axis] = d;
            speed[axis] = forced ? 0 : c.step_limit(axis);
            if (!forced && axis == axis_yaw && c.has_flags(camera_flags::path_yaw)) speed[axis] *= 2;
        }
    }
    for (u32 axis : {axis_yaw, axis_pitch}) {
        if (!assigned[axis]) continue;
        s32 a;
        if (speed[axis] == 0) {
            a = target[axis];
        } else {
            const s32 s = speed[axis];
            a = c.angle(axis) + (diff[axis] < -s ? -s : diff[axis] > s ? s : diff[axis]);
        }
        c.set_angle(axis, (s16)(a & 0xfff));
    }
}

// Keeps last frame's eye shifted against the target's motion and turns the
// camera to keep the look-at in view, unless that would look too steeply.
GUEST_FUNCTION(0x80017984, camera_drag_follow, (camera_state c, s32 fv, s32 fh) -> void) {
    charge(ctx, 30);
    guest_frame_of<drag_frame> frame(ctx);
    const short_vector eye = frame->eye(), angles = frame->angles();
    for (u32 i = 0; i < 3; ++i) eye.set_v(i, c.prev_eye_point(i));
    int changed = 0;
    const s32 vy = c.target_velocity(1);
    if (fv != 0 && vy > 0 && !c.has_flags(camera_flags::pitch_input)) {
        eye.set_y((s16)(eye.y() - ((fv * vy) >> 12)));
        changed = 1;
    }
    const s32 facing = abs32(c.facing_angle());
    if (fh != 0 && (c.flags() & (camera_flags::yaw_input | camera_flags::target_moving)) == camera_flags::target_moving &&
        facing >= drag_facing_min && facing < drag_facing_max) {
        eye.set_x((s16)(eye.x() - ((fh * c.target_velocity(0)) >> 12)));
        eye.set_z((s16)(eye.z() - ((fh * c.target_velocity(2)) >> 12)));
        changed += 1;
    }
    if (changed == 0) return;
    call<angles_toward_point_short>(ctx, eye.at, c.look_at_point_address(), angles.at, 1u);
    const s32 pitch = angles.v(0);
    if (pitch < drag_steep_low || pitch > drag_steep_high) {
        c.set_angle(0, (s16)pitch);
        c.set_angle(1, angles.v(1));
    }
}

// An eighth of the gap a frame, landing exactly; never backing away while
// last frame's radial probes reported a hit.
GUEST_FUNCTION(0x80017880, camera_distance_approach, (camera_state c) -> void) {
    charge(ctx, 12);
    const s32 t = c.mode_distance(), d = c.distance();
    if (d == t) return;
    if (d < t && c.has_flags(camera_flags::probe_hit)) return;
    const s32 q = (t - d) / 8;
    c.set_distance((s16)(q != 0 ? d + q : t));
}

// eye = look-at + rotation(angles) x (0, 0, -distance).
GUEST_FUNCTION(0x8001a55c, camera_eye_from_angles, (camera_state c, u32 angles, short_vector out) -> void) {
    charge(ctx, 16);
    guest_frame_of<eye_frame> frame(ctx);
    const short_vector back = frame->back();
    call<rotation_from_angles>(ctx, angles, c.orientation_address());
    back.set_x(0), back.set_y(0), back.set_z((s16)-c.distance());
    call<matrix_apply_short>(ctx, c.orientation_address(), back.at, back.at);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)(c.look_at_point(i) + back.v(i)));
}

// The angles from the eye toward the look-at, or, for a steered camera close
// to its look-at, the frame-start pitch; then the camera matrix.
GUEST_FUNCTION(0x8001a5f4, camera_aim_update, (camera_state c, short_vector angles) -> void) {
    charge(ctx, 20);
    if (!c.has_flags(camera_flags::angles_forced) || c.distance() >= steered_near) {
        call<angles_toward_point_short>(ctx, c.eye_point_address(), c.look_at_point_address(), angles.at, 1u);
    } else {
        angles.set_x(c.start_angle(0));
        if (c.distance() < steered_min_distance) c.set_distance(steered_min_distance);
    }
    const s32 pitch = angles.x();
    angles.set_x(((pitch + 1024) & 0xfff) < 32 ? pitch_guard : (s16)(pitch & 0xfff));
    call<rotation_from_angles>(ctx, angles.at, c.orientation_address());
}

// The handler of the camera's mode, or handler 1 once when asked for.
GUEST_FUNCTION(0x80019040, camera_mode_handler_run, (camera_state c) -> void) {
    charge(ctx, 12);
    u32 index = c.mode_number();
    if (c.handler_request() != 0) {
        c.set_handler_request(0);
        index = 1;
    }
    if (index == 0) return;
    call_address(ctx, camera_mode_handlers(ctx, index), c.at);
}

GUEST_FUNCTION(0x8001acb0, camera_target_notify, (u32 owner, u32 target) -> void) {
    charge(ctx, 10);
    const u32 found = call<camera_find>(ctx, owner);
    if (found != 0 && camera_state(ctx, found).target() == target) camera_state(ctx, found).set_handler_request(1);
}

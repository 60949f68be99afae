// The per-frame controller of a camera: target point, zone camera, angles,
// eye, collision and sight, orientation smoothing and the owner's view.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/quaternion.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Runs one camera for one frame, with the camera record as the state that every step shares. The
// target point and look-at come first, then a zone may replace the mode, and only then are
// distance, angles and eye worked out. Old targets are cleared and the start angles saved before
// any step that steers. The eye comes either from the fixed-eye branch or from the follow loop,
// which tries a plain pass and, if the view is blocked, a trail pass. Smoothing then adjusts that
// eye, and the last step writes the owner's view and saves this frame's points for the next one.
constexpr s16 target_height = 400;          // the target point above a target without offset
constexpr u32 camera_zone_kind = 0x20;      // zone flag of camera zones
constexpr u32 zones_considered = 3;
constexpr s32 recentre_distance_sq = 360000; // 600 units from the trail's eye
constexpr s16 trail_steep = 2897;           // |y| of a direction steeper than 45 degrees
constexpr s16 steered_facing_min = 1025;
constexpr s32 far_eye_move_sq = 40000;      // an eye jump of more than 200 units eases
constexpr s32 snap_distance_sq = 256;       // within 16 units the orientation snaps

// camera_control's frame: its locals above the outgoing arguments.
struct control_frame : guest_record {
    static constexpr u32 record_size = 72;
    GUEST_ARRAY(u32, zones, 24, 3);           // the camera zones around the target
    GUEST_SUBRECORD(short_vector, point, 40); // scratch point
    GUEST_SUBRECORD(long_vector, look_at, 48);
    GUEST_SUBRECORD(quaternion, conjugate, 64);
    using guest_record::guest_record;
};

// A frame of one scratch point of three s16.
struct point_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

s32 abs32(s32 v) { return v < 0 ? -v : v; }

// Sum of the squared differences of two points of three s16.
s32 distance_sq(const short_vector& a, const short_vector& b) {
    // The result stays squared so that callers can compare it with squared limits: 600 units apart
    // on one axis gives 360000, the recentring limit.
    u32 q = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = a.v(i) - b.v(i);
        q += (u32)(d * d);
    }
    return (s32)q;
}


void copy_quaternion(guest_context& ctx, u32 to, u32 from) {
    const quaternion t(ctx, to), s(ctx, from);
    for (u32 i = 0; i < 4; ++i) t.set_q(i, s.q(i));
}

// Zone cameras: the camera zones around the target choose the mode, unless
// a pushed mode holds the camera.
void zone_camera_select(guest_context& ctx, const camera_state& c, const control_frame& frame) {
    // The search uses the position in the target's matrix, not the lifted or offset target point.
    const u32 n = call<zones_find_at_point>(ctx, gte_matrix(ctx, c.target()).t_address(0), camera_zone_kind,
                                            frame.zones_address(0), zones_considered, 0u);
    // The applied zone is forgotten here only when no camera zone was found; zones that are found
    // but fail their conditions leave it set.
    if (n == 0) c.set_applied_zone(0);
    const u32 current = c.zone();
    u32 chosen = 0;
    for (u32 i = 0; i < n && chosen == 0; ++i) {
        charge(ctx, 8);
        const u32 z = frame.zones(i);
        // The current zone is kept without testing its conditions again, unless a reset is
        // requested. List order still decides: with zones A and current, A is tested first and
        // wins if it passes.
        if (z == current && c.reset_request() == 0)
            chosen = z;
        else if (call<camera_zone_conditions_test>(ctx, c.at, z) == 1)
            chosen = z;
    }
    if ((chosen != current || c.reset_request() != 0) && !c.has_mode(mode_bits::pushed)) {
        if (chosen != 0) {
            call<camera_apply_zone_camera>(ctx, c.at, chosen);
            // The look-at was computed before the zone was chosen, so it has to be computed again
            // under the new mode.
            call<camera_look_at_update>(ctx, c.at);
            // Both path bits must be set, hence the comparison with the full mask instead of a
            // plain has_mode.
            if ((c.mode_flags() & (mode_bits::path_eye | mode_bits::path_look)) ==
                (mode_bits::path_eye | mode_bits::path_look))
                for (u32 i = 0; i < 3; ++i) c.set_fixed_look_at(i, c.look_source(i));
            c.set_applied_zone(chosen);
        } else {
            call<camera_apply_mode>(ctx, c.at, 0u, mode_bits::active, 0u, 0u);
            call<camera_look_at_update>(ctx, c.at);
        }
    }
    // The choice is stored even when a pushed mode kept it from being applied, so zone and applied
    // zone can differ. The reset request is used up either way.
    c.set_zone(chosen);
    c.set_reset_request(0);
}

// A trail pass: the eye goes back along the trail, at the camera's distance
// from the look-at point.
void trail_targets(guest_context& ctx, const camera_state& c, const short_vector& p) {
    // Without a trail point the function leaves all targets as they were, and the pass goes on
    // with those already set.
    if (call<camera_trail_point_back>(ctx, c.at, (u32)(s32)(c.mode_distance() >> 2), p.at) != 1) return;
    for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(p.v(i) - c.look_at_point(i)));
    call<vector_normalize_short>(ctx, p.at, p.at);
    // The vertical part of the unit direction (4096 is one) must be saved here, because the next
    // loop turns p from a direction into a position. With a distance of 1000, a component of 2048
    // becomes an offset of 500.
    const s32 vy = p.y();
    const s32 dist = c.distance();
    for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(c.look_at_point(i) + ((p.v(i) * dist) >> 12)));
    c.set_mode_target(1, -1);
    if (abs32(vy) < trail_steep && !c.has_mode(mode_bits::trail_pitch)) {
        // Yaw only: the eye point is reused for the angles.
        const u32 e = p.at;
        guest_frame_of<point_frame> frame(ctx);
        const short_vector angles = frame->point();
        call<angles_toward_point_short>(ctx, e, c.look_at_point_address(), angles.at, 0u);
        c.set_mode_target(1, angles.y());
    } else {
        c.set_mode_target(0, -1);
        const u32 m = c.pitch();
        // Both cases give the negated sine of the pitch, so the next line moves y by plus mode
        // distance times sine. For a pitch of 1024 and a mode distance of 800, s is -4096 and y
        // grows by 800; for 3072 it shrinks by 800.
        const s32 s = m > 2048 ? table_sine(ctx, (u32)-(s32)m) : -table_sine(ctx, m);
        p.set_y((s16)(p.y() - ((c.mode_distance() * s) >> 12)));
        guest_frame_of<point_frame> frame(ctx);
        const short_vector angles = frame->point();
        call<angles_toward_point_short>(ctx, p.at, c.look_at_point_address(), angles.at, 1u);
        c.set_mode_target(0, angles.x());
        c.set_mode_target(1, angles.y());
    }
    // This eye is built from the current angles, before camera_angles_approach moves them. Its
    // copy in the trail eye is what follow measures the recentring distance from; the eye point
    // itself is rebuilt later in the same pass.
    call<camera_eye_from_angles>(ctx, c.at, c.angle_address(), c.eye_point_address());
    for (u32 i = 0; i < 3; ++i) c.set_trail_eye(i, c.eye_point(i));
}

// Up to two passes of angles, eye, collision and sight; a blocked view
// sends the second pass (and the next frame) along the trail.
void follow(guest_context& ctx, const camera_state& c, const short_vector& point) {
    using namespace camera_flags;
    for (;;) {
        charge(ctx, 40);
        // Input, mode handler and drag belong to the plain pass. A trail pass skips them, so they
        // run at most once a frame, and not at all when the frame starts in trail mode.
        if (!c.has_flags(trail_mode)) {
            if (!c.has_mode(mode_bits::no_input)) call<camera_update>(ctx, c.at);
            // Both forced targets are compared as one word, so the handler runs only if the
            // player's input forced neither axis. One forced axis is enough to set angles_forced
            // below.
            if (c.forced_targets() == 0xffffffff) call<camera_mode_handler_run>(ctx, c.at);
            if (c.forced_targets() != 0xffffffff) c.set_flag_bits(angles_forced);
            // An axis whose drag is off is passed as factor 0, which camera_drag_follow takes as
            // nothing to do.
            if (c.has_mode(mode_bits::vertical_drag | mode_bits::horizontal_drag))
                call<camera_drag_follow>(ctx, c.at,
                                         (u32)(s32)(c.has_mode(mode_bits::vertical_drag) ? c.drag(0) : 0),
                                         (u32)(s32)(c.has_mode(mode_bits::horizontal_drag) ? c.drag(1) : 0));
        }
        if (c.mode_angles() != 0xffffffff) {
            const s32 q = distance_sq(short_vector(ctx, c.eye_point_address()), short_vector(ctx, c.trail_eye_address()));
            // Pitch follows the mode's angle at any distance unless the mode has trail_pitch. Yaw
            // waits until the eye is more than 600 units from the trail eye, so small movements
            // don't swing the camera round.
            if ((!c.has_mode(mode_bits::trail_pitch) || q > recentre_distance_sq) && c.mode_angle(0) != -1)
                call<camera_mode_angle_target>(ctx, c.at, 0u);
            if (!c.has_flags(path_yaw) && q > recentre_distance_sq && c.mode_angle(1) != -1)
                call<camera_mode_angle_target>(ctx, c.at, 1u);
        }
        // The trail targets must come after the mode's angles, since they replace them, and before
        // the approach, which uses them up.
        if (c.has_flags(trail_mode)) trail_targets(ctx, c, point);
        // In a second pass the step is added to the angle the first pass left, while the
        // difference is still measured from the frame's start angle.
        call<camera_angles_approach>(ctx, c.at);
        call<camera_eye_from_angles>(ctx, c.at, c.angle_address(), c.eye_point_address());
        c.clear_flag_bits(eye_test_results);
        if (!c.has_mode(mode_bits::no_eye_test) && !c.has_flags(no_eye_test)) {
            const u32 r = (c.flags() & (angles_forced | target_moving)) == angles_forced
                              ? call<camera_eye_collide_steered>(ctx, c.at, 1u)
                              : call<camera_eye_collide>(ctx, c.at, 1u);
            if (r != 0) {
                // The collision result is itself a set of flag bits; they were cleared above so
                // that last frame's results don't linger.
                c.set_flag_bits(r);
                if ((c.flags() & (angles_forced | target_moving)) == target_moving &&
                    abs32(c.facing_angle()) >= steered_facing_min) {
                    const s32 d = (s32)call<fixed_sqrt>(ctx, (u32)distance_sq(short_vector(ctx, c.eye_point_address()),
                                                                              short_vector(ctx, c.look_at_point_address())));
                    // The distance is only ever shortened here. An eye stopped 300 units from the
                    // look-at brings a distance of 800 down to 300, and camera_distance_approach
                    // lets it grow back over later frames.
                    if (d < c.distance()) c.set_distance((s16)d);
                }
                // The collision may have moved the eye, so the angles and camera matrix are
                // rebuilt to match it.
                call<camera_aim_update>(ctx, c.at, c.angle_address());
            }
        }
        if (c.has_mode(mode_bits::no_sight_test)) break;
        if (call<camera_view_blocked>(ctx, c.at) != 1) {
            c.clear_flag_bits(trail_mode);
            break;
        }
        // The loop ends after a blocked trail pass, which bounds it to two passes. It also ends
        // when the angles are forced and the target isn't moving, so a steered view isn't pulled
        // onto the trail.
        if (c.has_flags(trail_mode) || (c.flags() & (angles_forced | target_moving)) == angles_forced) break;
        c.set_flag_bits(trail_mode);
    }
    if (c.eye_move().step() != 0)
        call<camera_move_step>(ctx, c.at, c.eye_move().at, c.eye_point_address(), c.eye_point_address());
    // The request is handled after the running move has been stepped, so a move started here isn't
    // stepped in this call.
    if (c.has_flags(eye_move_request)) {
        c.clear_flag_bits(eye_move_request);
        if (!c.has_flags(no_mode_move)) {
            call<camera_move_start_if_far>(ctx, c.at, c.eye_point_address(), c.prev_eye_point_address(),
                                           (u32)far_eye_move_sq, c.eye_move().at);
        }
    }
}

// The orientation follows the wanted one by the mode's turn rate, at least
// one and at most a hundred angle steps a frame; the eye is put back at the
// smoothed distance along the smoothed view direction.
void orientation_smooth(guest_context& ctx, const camera_state& c, const view_camera_record& owner, u32 conjugate) {
    using namespace camera_flags;
    charge(ctx, 40);
    const s32 rate = c.mode().turn_rate(), dist = c.distance();
    const u32 target = c.target_orientation_address(), current = c.current_orientation_address();
    call<quaternion_from_angles>(ctx, c.angle_address(), target);
    if (c.has_flags(take_orientation)) {
        c.clear_flag_bits(take_orientation);
        c.set_orientation_distance((s16)dist);
        c.set_orientation_angle(0);
        copy_quaternion(ctx, current, target);
    } else {
        s32 dot = 0;
        for (u32 i = 0; i < 4; ++i) dot += c.current_orientation(i) * c.target_orientation(i);
        // The dot product is the cosine of half the angle between the orientations. Its sign is
        // dropped because a quaternion and its negative are the same rotation, and rounding can
        // push it past 4096, so it is capped before indexing the table.
        s32 cosine = abs32((s16)(dot >> 12));
        if (cosine > 4096) cosine = 4096;
        c.set_orientation_angle((s16)(2 * arccos_table(ctx, (u32)(cosine + 4096))));
    }
    const s32 a = c.orientation_angle();
    s32 factor = rate;
    // A zero angle has to be handled apart, because the limits below divide by it. The distance is
    // set equal to the wanted one, so the later blend adds nothing.
    if (a == 0) {
        copy_quaternion(ctx, current, target);
        c.set_orientation_distance((s16)dist);
    } else {
        const s32 t = (a * rate) >> 12;
        // Small angles would round to no turn at all: angle 8 at rate 256 gives 0, so the factor
        // becomes 512 and the turn is one step. At the other end, angle 1024 at rate 1024 would
        // turn 256 steps; a factor of 400 holds it to 100.
        if (t == 0) factor = guest_sdiv(4096, a).quot;
        if (rate >= factor && t > 100) factor = guest_sdiv(409600, a).quot;
        call<quaternion_slerp>(ctx, current, target, current, (u32)factor);
    }
    const s32 od = c.orientation_distance();
    // The distance uses the same limited factor as the rotation, so both close in together. From
    // 1000 toward 800 with factor 1024 it moves to 950.
    c.set_orientation_distance((s16)(od + (((dist - od) * factor) >> 12)));
    const quaternion q(ctx, conjugate);
    q.set_q(0, c.current_orientation(0));
    for (u32 i = 1; i < 4; ++i) q.set_q(i, (s16)-c.current_orientation(i));
    call<quaternion_to_matrix>(ctx, conjugate, owner.matrix_address());
    // The eye, reusing the conjugate's room: look-at minus distance times the view direction.
    const s32 sd = c.orientation_distance();
    // The point overwrites the conjugate, so this must stay after quaternion_to_matrix has read
    // it.
    const short_vector n(ctx, conjugate);
    for (u32 i = 0; i < 3; ++i) n.set_v(i, (s16)(c.look_at_point(i) - ((sd * owner.rotation(3 * i + 2)) >> 12)));
    // Snapping affects the stored orientation and distance, from which the next frame starts; this
    // frame's eye still becomes n.
    if (distance_sq(short_vector(ctx, c.eye_point_address()), n) < snap_distance_sq) {
        copy_quaternion(ctx, current, target);
        c.set_orientation_distance((s16)dist);
    }
    for (u32 i = 0; i < 3; ++i) c.set_eye_point(i, n.v(i));
}

// The owner's view: angles and rotation toward the look-at, the position
// closing half of the gap to the eye each frame.
void owner_view_write(guest_context& ctx, const camera_state& c, const view_camera_record& owner, u32 point,
                      u32 look_at) {
    charge(ctx, 30);
    const short_vector angles(ctx, point);
    call<angles_toward_point_short>(ctx, c.eye_point_address(), c.look_at_point_address(), angles.at, 1u);
    owner.set_angle(0, angles.x());
    owner.set_angle(1, angles.y());
    // The shift rounds down, so a gap of 5 moves the position by 2, a gap of 1 not at all and a
    // gap of -1 by -1.
    for (u32 i = 0; i < 3; ++i) owner.set_position(i, owner.position(i) + ((c.eye_point(i) - owner.position(i)) >> 1));
    const long_vector l(ctx, look_at);
    for (u32 i = 0; i < 3; ++i) l.set_v(i, c.look_at_point(i));
    // This replaces the rotation that orientation_smooth left in the owner's matrix, which was
    // needed there only to find the eye.
    call<matrix_look_at>(ctx, owner.matrix_address(), l.at, view_up_vector.address);
    if (c.has_flags(camera_flags::owner_angles)) call<rotation_from_angles>(ctx, owner.angle_address(0), owner.matrix_address());
    for (u32 i = 0; i < 3; ++i) {
        c.set_prev_look_source(i, c.look_source(i));
        // Saved last, since the drag, the eye move and the close view all compare against the
        // previous frame's eye.
        c.set_prev_eye_point(i, c.eye_point(i));
        c.set_prev_target_point(i, c.target_point(i));
        c.matrix().set_t(i, c.eye_point(i));
    }
    c.set_skip_object(0);
    c.set_flags(c.flags() & camera_flags::end_of_frame_kept);
}
}  // namespace

// Calls the steps in a fixed order; an inactive mode returns before anything is touched.
GUEST_FUNCTION(0x80018374, camera_control, (camera_state c) -> void) {
    charge(ctx, 30);
    if (!c.has_mode(mode_bits::active)) return;
    const view_camera_record owner(ctx, c.owner());
    owner.set_last_camera(c.at);
    c.set_frame(c.frame() + 1);
    if (!c.has_flags(camera_flags::fresh)) c.set_flags(c.flags() & camera_flags::per_frame_kept);
    guest_frame_of<control_frame> frame(ctx);
    const short_vector point = frame->point();

    // The target point: the target's position, lifted or moved by the offset.
    const gte_matrix target(ctx, c.target());
    for (u32 i = 0; i < 3; ++i) c.set_target_point(i, (s16)target.t(i));
    if (c.target_offset() != 0) {
        // The offset is turned by the target's matrix, so it stays attached to the target as it
        // rotates.
        call<matrix_apply_short>(ctx, target.at, c.target_offset(), point.at);
        for (u32 i = 0; i < 3; ++i) c.set_target_point(i, (s16)(c.target_point(i) + point.v(i)));
    } else {
        // Up is toward smaller y, so a target at 1000 gets its point at 600.
        c.set_target_point(1, (s16)(c.target_point(1) - target_height));
    }
    call<camera_look_at_update>(ctx, c.at);
    zone_camera_select(ctx, c, frame.slots);
    if (c.has_flags(camera_flags::choose_start_view)) call<camera_choose_start_view>(ctx, c.at);
    // This runs after the zone choice, so the distance already heads for the new mode's value.
    call<camera_distance_approach>(ctx, c.at);
    // -1 means no target. The clearing must come before the path, input and handlers, which may
    // set targets for this frame.
    c.set_mode_target(0, -1), c.set_mode_target(1, -1);
    c.set_forced_target(0, -1), c.set_forced_target(1, -1);
    c.set_start_angle(0, c.angle(0)), c.set_start_angle(1, c.angle(1));
    if (c.has_mode(mode_bits::path_eye | mode_bits::path_yaw)) call<camera_path_follow>(ctx, c.at);
    if (c.has_mode(mode_bits::fixed_eye)) {
        // The handler goes first because it can move the fixed eye and look-at, as
        // camera_close_view does.
        call<camera_mode_handler_run>(ctx, c.at);
        call<camera_fixed_eye_update>(ctx, c.at);
    } else {
        follow(ctx, c, point);
    }
    orientation_smooth(ctx, c, owner, frame->conjugate().at);
    owner_view_write(ctx, c, owner, point.at, frame->look_at().at);
}

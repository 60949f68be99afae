// What a camera looks at: the look-at source (target, fixed point or camera
// path), the look-ahead along the target's facing, the turn-round blend, the
// path-driven eye and yaw, the fixed-eye dolly, and the eased point moves.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/world/world.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_header.h"
#include "game/records/path_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// The look source's y must drop by more than this in one update to be eased: from 100 to 60
// counts, from 100 to 70 does not.
constexpr s32 source_rise_limit = 30;
// Tied to the shift by 5 in the blend, since 32 is 2 to the power 5; change both together.
constexpr u32 turn_blend_frames = 32;
// Compared with <=, so exactly 400 units, 160000 squared, is already out of reach.
constexpr s32 dolly_reach_sq = 159999;  // 400 units
// The distance must be greater than this, so a jump of exactly 200 units is not eased.
constexpr s32 move_far_sq = 40000;      // 200 units
constexpr s32 move_short_sq = 2500;     // 50 units
// Gives a step of 4096 / 40 = 102, so the 41st step completes the move.
constexpr u32 mode_change_frames = 40;
constexpr u32 camera_path_kinds = 1;
constexpr u32 blend_scratch = 0x1f800054;   // the blended look-at is built here

s32 abs32(s32 v) { return v < 0 ? -v : v; }


// yaw_toward's frame: the angles toward the point.
struct yaw_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, angles, 16);
    using guest_record::guest_record;
};

// camera_path_follow's frame: the eye on the curve.
struct curve_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, eye, 24);
    using guest_record::guest_record;
};

// camera_fixed_eye_update's frame: the dolly's direction, its side and the
// side as a short vector.
struct dolly_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(long_vector, direction, 16);
    GUEST_SUBRECORD(long_vector, side, 28);
    GUEST_SUBRECORD(short_vector, unit_side, 40);
    using guest_record::guest_record;
};

// The yaw of the direction from one point to another.
s32 yaw_toward(guest_context& ctx, u32 from, u32 to) {
    guest_frame_of<yaw_frame> frame(ctx);
    const short_vector out = frame->angles();
    call<angles_toward_point_short>(ctx, from, to, out.at, 0u);
    return out.y();
}
}  // namespace

// Works in a fixed order: track the path, choose the look source, measure the target's motion,
// ease the source, add the look-ahead, then blend the result into the look-at point. Later steps
// read what earlier ones stored, and camera_path_follow and camera_fixed_eye_update use the path
// fields, the moving flag and the points left here.
GUEST_FUNCTION(0x80017198, camera_look_at_update, (camera_state c) -> void) {
    charge(ctx, 80);
    const u32 m = c.mode_flags();
    s32 ahead = c.mode_look_ahead();
    bool drop = false;

    if (m & mode_bits::any_path) {
        u32 mode = 0;
        if ((m & mode_bits::follow_path) && !c.has_flags(camera_flags::path_flag)) mode = 1;
        if (m & mode_bits::zone_path) {
            mode = 1;
            // A zone path starts its tracking from node 0 on each update instead of from the node
            // found last time.
            c.set_path_node(0);
        }
        if (call<path_track_point>(ctx, c.target_point_address(), c.path_address(), c.path_node_address(),
                                   c.path_next_node_address(), c.path_point_address(), c.path_parameter_address(),
                                   c.path_curve_address(), mode, camera_path_kinds) == 0)
            c.set_flag_bits(camera_flags::path_lost);
    }

    // The look-at source.
    if (!(m & mode_bits::path_look) || c.has_flags(camera_flags::path_lost)) {
        // Also reached by a path_look camera that has lost its path; camera_apply_mode has given
        // such a mode the fixed_look_at bit, so it looks at the fixed point.
        if (m & mode_bits::fixed_look_at) {
            for (u32 i = 0; i < 3; ++i) c.set_look_source(i, c.fixed_look_at(i));
            ahead = 0;
        } else {
            for (u32 i = 0; i < 3; ++i) c.set_look_source(i, c.target_point(i));
        }
    } else {
        for (u32 i = 0; i < 3; ++i) c.set_look_source(i, c.path_point(i));
        // While no move is running, a move is requested on every update. camera_move_start_if_far
        // ignores it unless the source has jumped more than 200 units, as it may between path
        // segments.
        if (c.look_move().step() == 0 &&
            !c.has_flags(camera_flags::reset_look | camera_flags::choose_start_view | camera_flags::fresh))
            c.set_flag_bits(camera_flags::look_move_request);
    }
    if (m & mode_bits::fixed_eye) ahead = 0;

    // A fresh camera has no meaningful previous target point, so its velocity is left alone.
    if (!c.has_flags(camera_flags::fresh))
        for (u32 i = 0; i < 3; ++i) c.set_target_velocity(i, (s16)(c.target_point(i) - c.prev_target_point(i)));

    // Look-ahead weight: full while the target runs across the view or toward
    // the camera, less as the camera closes in or looks steeply.
    const gte_matrix target(ctx, c.target());
    s32 weight = 0;
    // Only x and z count: a target that moves straight up or down is treated as standing still,
    // its weight stays 0 and the look-ahead fades out.
    if (((u16)c.target_velocity(0) | (u16)c.target_velocity(2)) != 0) {
        if (!c.has_flags(camera_flags::aim_follow | camera_flags::reset_look) &&
            c.prev_look_source(1) - c.look_source(1) > source_rise_limit)
            drop = true;
        const gte_matrix view = c.matrix();
        s32 dot = (view.m(2) * target.m(2) + view.m(8) * target.m(8)) >> 12;
        // Rounding can push the product of two unit directions past 1.0; the clamp keeps the table
        // index within 0 to 8192.
        dot = dot < -4096 ? -4096 : dot > 4096 ? 4096 : dot;
        const s32 a = arccos_table(ctx, (u32)(dot + 4096));
        const view_camera_record owner(ctx, c.owner());
        // The velocity along the x and z parts of the owner's side axis; its sign tells which way
        // across the view the target runs and becomes the sign of the facing angle.
        const s32 side = c.target_velocity(0) * owner.rotation(0) + c.target_velocity(2) * owner.rotation(6);
        if (side < 0) {
            c.set_facing_angle((s16)-a);
            c.set_flag_bits(camera_flags::target_left);
        } else {
            c.set_facing_angle((s16)a);
            c.clear_flag_bits(camera_flags::target_left);
        }
        c.set_flags((c.flags() & ~camera_flags::angles_forced) | camera_flags::target_moving);
        const s32 g = abs32(c.facing_angle());
        // With 4096 to a full turn, the weight is 0 within an eighth turn of the view direction
        // and full beyond a quarter turn. Between them it follows a sine: 768 looks up 512, which
        // gives about 2896.
        const s32 e = g < 512 ? 0 : g > 1024 ? 4096 : table_sine(ctx, 2 * (g - 512));
        // Share of the mode's distance, capped at 1.0: 300 of 400 gives 3072.
        s32 r = guest_sdiv((s32)c.distance() << 12, c.mode_distance()).quot;
        if (r > 4096) r = 4096;
        const s32 p = c.angle(0);
        // Falls from 4096 at level pitch to 0 at a quarter turn up or down. Pitch wraps at 4096,
        // so 512 and 3584 both give 2048.
        const s32 k = p <= 1024 ? 4096 - 4 * p : 4 * p - 12288;
        // For example e = 4096, r = 3072 and k = 2048 give 3072 after the first product and a
        // weight of 1536.
        weight = (((e * r) >> 12) * k) >> 12;
    } else {
        ahead = 0;
    }

    // Eased moves of the source.
    const point_move look_move = c.look_move();
    // A running move eases the new source in place. A sudden drop starts a 10-frame move only when
    // none is running, so it cannot keep restarting one.
    if (look_move.step() != 0)
        call<camera_move_step>(ctx, c.at, look_move.at, c.look_source_address(), c.look_source_address());
    else if (drop)
        call<camera_move_start>(ctx, c.at, look_move.at, c.prev_look_source_address(), c.look_source_address(), 10u);
    if (c.has_flags(camera_flags::look_move_request)) {
        // The request is used up here whether or not the distance is enough to start a move.
        c.clear_flag_bits(camera_flags::look_move_request);
        call<camera_move_start_if_far>(ctx, c.at, c.look_source_address(), c.prev_look_source_address(),
                                       (u32)move_far_sq, look_move.at);
    }

    // The look-ahead distance closes 1/16 of its gap growing, 1/32 shrinking.
    const s32 cur = c.look_ahead_distance();
    u32 shift = cur < ahead ? 4 : 5;
    const s32 d = (ahead - cur) >> shift;
    // A growing gap below 16 shifts to 0 and is closed at once, so 90 goes straight to 100. A
    // shrinking gap rounds down to at least -1, so 100 goes to 99 on the way to 90.
    c.set_look_ahead_distance((s16)(d != 0 ? cur + d : ahead));
    const s32 la = c.look_ahead_distance();
    for (u32 i = 0; i < 3; ++i) c.set_look_ahead_vector(i, (s16)((la * target.m(2 + 3 * i)) >> 12));
    // When the old offset points against the new look-ahead direction, the offset closes a quarter
    // of its gap per update instead of 1/16 or 1/32.
    if (c.look_ahead_offset(0) * c.look_ahead_vector(0) + c.look_ahead_offset(2) * c.look_ahead_vector(2) < 0)
        shift = 2;
    for (u32 i = 0; i < 3; ++i) {
        const s32 o = c.look_ahead_offset(i);
        c.set_look_ahead_offset(i, (s16)(o + ((((weight * c.look_ahead_vector(i)) >> 12) - o) >> shift)));
    }

    // The look-at point, blended over 32 frames after the target turns round.
    s32 dp[3];
    for (u32 i = 0; i < 3; ++i) dp[i] = (s16)(c.look_source(i) + c.look_ahead_offset(i));
    // These cameras take the point directly; the stored facing and the blend count are left as
    // they are.
    if (c.has_flags(camera_flags::path_flag | camera_flags::choose_start_view | camera_flags::fresh)) {
        for (u32 i = 0; i < 3; ++i) c.set_look_at_point(i, (s16)dp[i]);
    } else {
        const short_vector blend(ctx, blend_scratch);
        for (u32 i = 0; i < 3; ++i) blend.set_v(i, (s16)dp[i]);
        // A negative product means the target turned more than a quarter turn since the last
        // stored facing. A zeroed facing gives 0 and starts no blend.
        if (target.m(2) * c.prev_facing_x() + target.m(8) * c.prev_facing_z() < 0) c.set_turn_blend(turn_blend_frames);
        c.set_prev_facing_x(target.m(2));
        c.set_prev_facing_z(target.m(8));
        const u32 count = c.turn_blend();
        if (count != 0) {
            // The weight starts at 0, so x and z hold still at first, and grows to 31/32 of the
            // remaining gap; with count 16 half of the gap is closed. Height is not blended, so
            // the view follows the target up and down without delay.
            const s32 w = (s32)(turn_blend_frames - count);
            c.set_look_at_point(0, (s16)(c.look_at_point(0) + (((blend.x() - c.look_at_point(0)) * w) >> 5)));
            c.set_look_at_point(2, (s16)(c.look_at_point(2) + (((blend.z() - c.look_at_point(2)) * w) >> 5)));
            c.set_look_at_point(1, blend.y());
            c.set_turn_blend(count - 1);
        } else {
            for (u32 i = 0; i < 3; ++i) c.set_look_at_point(i, blend.v(i));
        }
    }
    // The trail receives the source without look-ahead or turn blend.
    call<camera_trail_update>(ctx, c.at, c.look_source_address());
}

// Path modes: the fixed eye on the level's curve of the current path
// segment, or the yaw target along the path.
GUEST_FUNCTION(0x80017ac0, camera_path_follow, (camera_state c) -> void) {
    charge(ctx, 30);
    if (c.has_flags(camera_flags::path_lost)) return;
    const u32 m = c.mode_flags();
    if (m & mode_bits::path_eye) {
        // -1 means no curve. It must be tested before bit 15, which is set in -1 as well.
        if (c.path_curve() != -1) {
            // Bit 15 marks a curve run from its far end: the parameter is mirrored, so 1000
            // becomes 3096. The cleaned number is stored back, so calling again does not mirror it
            // twice.
            if (c.path_curve() & 0x8000) {
                c.set_path_curve((s16)(c.path_curve() & 0x7fff));
                c.set_path_parameter(4096 - c.path_parameter());
            }
            guest_frame_of<curve_frame> frame(ctx);
            const u32 entry = call<area_link_entry>(ctx, (u32)(u16)c.path_curve());
            const map_data level(ctx, level_data_pointer(ctx));
            const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
            const link_group g =
                table_entry<link_group>(ctx, level_group_table(ctx, level.link_groups()).groups(), (u32)area);
            const u32 indices = area_link(ctx, entry).vertices();
            s32 p[4][3];
            for (u32 k = 0; k < 4; ++k) {
                // The link's vertex numbers are a plain array of halfwords.
                const short_vector v(ctx, g.vertices() + 8 * guest_read16(ctx, indices + 2 * k));
                for (u32 i = 0; i < 3; ++i) p[k][i] = v.v(i);
            }
            const short_vector eye = frame->eye();
            for (u32 i = 0; i < 3; ++i)
                eye.set_v(i, (s16)call<bezier_cubic>(ctx, (u32)p[0][i], (u32)p[1][i], (u32)p[2][i], (u32)p[3][i],
                                                      c.path_parameter()));
            // Written as the fixed eye, which camera_fixed_eye_update copies into the eye point.
            call<camera_set_fixed_points>(ctx, c.at, 0u, eye.at);
        }
        // The masked comparison holds only when the target is moving and none of the other three
        // flags is set, so a camera being reset or newly started jumps to the curve instead of
        // gliding.
        if ((c.flags() & (camera_flags::reset_eye | camera_flags::choose_start_view | camera_flags::target_moving |
                          camera_flags::fresh)) == camera_flags::target_moving)
            c.set_flag_bits(camera_flags::eye_move_request);
        c.set_flag_bits(camera_flags::no_eye_test);
    } else if ((m & mode_bits::path_yaw) && c.has_flags(camera_flags::target_moving)) {
        s32 y = yaw_toward(ctx, path_node(ctx, c.path_node()).position_address(),
                           path_node(ctx, c.path_next_node()).position_address());
        const s32 owner_yaw = view_camera_record(ctx, c.owner()).angle(1);
        const s32 heading = (c.facing_angle() + owner_yaw) & 0xfff;
        // The path's direction is turned round if it points more than a quarter turn away from the
        // target's heading. With y = 300 and heading 2400 they are 1996 apart, so y becomes 2348.
        if (abs32((s32)call<angle_difference>(ctx, (u32)heading, (u32)y)) > 1024) y = (y - 2048) & 0xfff;
        // The path yaw is used only within an eighth turn of the owner's yaw, so the camera is not
        // swung round to a path that runs across the view.
        if (abs32((s32)call<angle_difference>(ctx, (u32)y, (u32)owner_yaw)) < 512) {
            c.set_mode_target(1, (s16)y);
            c.set_flag_bits(camera_flags::path_yaw);
        }
    }
}

// The eye-and-aim step of a fixed-eye camera. Within 400 units the look-at
// slides along a line 400 units in front of the eye, turned toward the
// look-at an eighth of the way a frame, so a passing target is not spun through.
GUEST_FUNCTION(0x80017d84, camera_fixed_eye_update, (camera_state c) -> void) {
    charge(ctx, 60);
    guest_frame_of<dolly_frame> frame(ctx);
    const u32 m = c.mode_flags();
    // The eye starts from the fixed point every time; a running move then replaces it with the
    // eased point.
    for (u32 i = 0; i < 3; ++i) c.set_eye_point(i, c.fixed_eye(i));
    if (c.eye_move().step() != 0)
        call<camera_move_step>(ctx, c.at, c.eye_move().at, c.eye_point_address(), c.eye_point_address());
    if (c.has_flags(camera_flags::eye_move_request)) {
        c.clear_flag_bits(camera_flags::eye_move_request);
        if (!c.has_flags(camera_flags::no_mode_move))
            call<camera_move_start_if_far>(ctx, c.at, c.eye_point_address(), c.prev_eye_point_address(),
                                           (u32)move_far_sq, c.eye_move().at);
    }
    if (!(m & mode_bits::no_dolly)) {
        const s32 dx = c.look_at_point(0) - c.eye_point(0), dz = c.look_at_point(2) - c.eye_point(2);
        if (dx * dx + dz * dz <= dolly_reach_sq) {
            const s32 y = yaw_toward(ctx, c.fixed_eye_address(), c.look_at_point_address());
            // -1 means no yaw is stored yet, so the first one is taken whole. After that an eighth
            // of the gap is closed: a gap of 80 turns the yaw by 10.
            if (c.dolly_yaw() == -1)
                c.set_dolly_yaw((s16)y);
            else
                c.set_dolly_yaw((s16)(c.dolly_yaw() -
                                      ((s32)call<angle_difference>(ctx, (u32)(s32)c.dolly_yaw(), (u32)y) >> 3)));
            const s32 sn = table_sine(ctx, c.dolly_yaw()), cs = table_cosine(ctx, c.dolly_yaw());
            // 25 / 256 of 4096 is 400, so this is the point 400 units from the eye along the dolly
            // yaw.
            const s32 px = c.eye_point(0) + ((sn * 25) >> 8), pz = c.eye_point(2) + ((cs * 25) >> 8);
            const long_vector u = frame->direction(), side = frame->side();
            const short_vector s = frame->unit_side();
            u.set_x(sn), u.set_y(0), u.set_z(cs);
            call<vector_cross_product>(ctx, u.at, view_up_vector.address, side.at);
            call<vector_normalize_long_to_short>(ctx, side.at, s.at);
            // Measures how far the look source lies along the side direction from that point; the
            // part toward or away from the eye is dropped. With side (4096, 0, 0) and a source 100
            // units further in x, q is 100.
            const s32 q = ((c.look_source(0) - px) * s.x() + (c.look_source(2) - pz) * s.z()) >> 12;
            c.set_look_at_point(0, (s16)(px + ((s.x() * q) >> 12)));
            c.set_look_at_point(1, c.look_source(1));
            c.set_look_at_point(2, (s16)(pz + ((s.z() * q) >> 12)));
        }
    }
    call<angles_toward_point_short>(ctx, c.eye_point_address(), c.look_at_point_address(), c.angle_address(), 1u);
    call<rotation_from_angles>(ctx, c.angle_address(), c.orientation_address());
    if (!(m & (mode_bits::path_eye | mode_bits::path_look))) c.set_flag_bits(camera_flags::take_orientation);
    const short_vector eye(ctx, c.eye_point_address()), look(ctx, c.look_at_point_address());
    const s32 d = (s32)call<fixed_sqrt>(ctx, (u32)squared_distance(eye, look));
    // A distance at or beyond the mode's own is not stored unless the mode allows it; the earlier
    // value then stays.
    if ((m & mode_bits::uncapped_fixed_distance) || d < c.mode_distance()) c.set_distance((s16)d);
}

// Returns 1 when a move was started, 0 when the point may jump. The points come as to, from, the
// reverse of camera_move_start.
GUEST_FUNCTION(0x800190bc, camera_move_start_if_far, (camera_state c, short_vector to, short_vector from, s32 threshold, point_move move) -> u32) {
    charge(ctx, 20);
    const u32 frames = c.has_flags(camera_flags::mode_change) ? mode_change_frames : c.move_frames();
    // A frame count of 0 means no easing, and testing it here also keeps a zero divisor away from
    // camera_move_start.
    if (frames > 0 && threshold < squared_distance(to, from)) {
        call<camera_move_start>(ctx, c.at, move, from, to, frames);
        return 1;
    }
    return 0;
}

// A move already running restarts from the new start without a first step.
GUEST_FUNCTION(0x800191a8, camera_move_start, (camera_state camera, point_move m, short_vector from, short_vector to, s32 frames) -> void) {
    charge(ctx, 16);
    for (u32 i = 0; i < 3; ++i) m.set_start(i, from.v(i));
    const s16 old = m.step();
    m.set_step((s16)guest_sdiv(4096, frames).quot);
    m.set_progress(0);
    if (old == 0) call<camera_move_step>(ctx, camera, m.at, to, to);
}

// One eased step a camera frame; a second call in the same frame does nothing.
GUEST_FUNCTION(0x8001920c, camera_move_step, (camera_state c, point_move m, short_vector target, short_vector out) -> void) {
    charge(ctx, 30);
    if (m.stamp() == c.frame()) return;
    m.set_stamp(c.frame());
    s32 d[3], sq = 0;
    for (u32 i = 0; i < 3; ++i) {
        d[i] = target.v(i) - m.start(i);
        sq += d[i] * d[i];
    }
    s32 progress = m.progress();
    // Ends early when at most about ten steps remain and start and target are less than 50 units
    // apart: with a step of 136, once progress passes 2736.
    if (progress > 4096 - 10 * m.step() && sq < move_short_sq)
        progress = 4096;
    else
        progress += m.step();
    if (progress >= 4096) {
        progress = 4096;
        // Step 0 marks the move as finished, and progress of exactly 4096 puts the output on the
        // target.
        m.set_step(0);
    }
    m.set_progress((s16)progress);
    // Fast at first, then slow: halfway, at 2048, the curve gives about 3654, so a 100-unit offset
    // has already covered 89.
    const s32 eased = (s32)call<bezier_cubic>(ctx, 0u, 4480u, 3900u, 4096u, (u32)progress);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)(m.start(i) + ((eased * d[i]) >> 12)));
}

// Leaves the points where they are and also drops pending requests and the mode change, so callers
// that want a new glide set their requests after this call.
GUEST_FUNCTION(0x8001909c, camera_stop_moves, (camera_state c) -> void) {
    charge(ctx, 6);
    c.look_move().set_step(0);
    c.eye_move().set_step(0);
    c.clear_flag_bits(camera_flags::moves_and_mode_change);
}

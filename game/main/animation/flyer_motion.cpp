// The flying motion type: objects that steer yaw (and pitch toward a point),
// move in three dimensions or fly straight at a point until they arrive,
// drift on a decaying momentum, bob on three sine waves and never sink below
// the floor. Unlike the other types a flyer manages its own command word.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/animation/motion_frames.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"

namespace {

s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

constexpr u32 facing_target = 0x400000;  // flags E: the turn target was reached
constexpr u32 arrived = 0x200000;        // flags E: the point flight ended
// Tested on the current object in flyer_motion_move, not on the object being moved.
constexpr u32 moves_while_turning = 0x40;  // flags C of the current object
constexpr s32 terminal_fall_speed = 0x81fff;
constexpr s32 friction_drop = 64;  // 4 world units per frame, in 1/16 units

}  // namespace

// Step A: the last bob taken out, placement, turning, and the direction and
// speed of this frame from the commands or toward the target point.
GUEST_FUNCTION(0x8002a7e4, flyer_motion_move, (game_object o, long_vector dir, u32 speed_out) -> void) {
    charge(ctx, 80);
    // Direction and speed start at zero because motion_step hands them on to flyer_motion_drift
    // whichever return is taken below. A speed of zero there means no drive, so the flyer coasts
    // along its last direction and slows down.
    for (u32 i = 0; i < 3; ++i) dir.set_v(i, 0);
    guest_write32(ctx, speed_out, 0);
    const motion_record m(ctx, o.motion());
    const motion_params prm(ctx, m.params());
    const bool point_mode = (prm.flyer_flags() & flyer_flags::point_mode) != 0;
    // The offset flyer_motion_drift added last frame comes out before the command test, since the
    // drift step adds a new one even on frames without commands. Left in, the offsets would pile
    // up and the steering below would aim from the bobbed position.
    if (prm.flyer_flags() & flyer_flags::bob) {
        for (u32 i = 0; i < 3; ++i) {
            o.set_position(i, o.position(i) - (m.bob_offset(i) >> 12));
            m.set_fixed_position(i, m.fixed_position(i) - m.bob_offset(i));
        }
    }
    u32 c = m.commands();
    if (c == 0 || o.has_flags_c(flags_c_bits::ignores_commands)) return;
    guest_frame_of<vector_angles_frame> f(ctx);
    const long_vector tmp = f->vector();
    const short_vector angles = f->angles();
    s32 fwd = 0, side = 0, vert = 0;
    if (c & (motion_cmd::place | motion_cmd::place_and_stop)) {
        for (u32 i = 0; i < 3; ++i) tmp.set_v(i, m.target(i));
        if (c & flyer_cmd::speed_from_params)
            side = prm.flyer_forward_speed();
        else
            m.set_speed(0);
        // Written out now because the push test further down can return before the final write.
        // The value is still unscaled at this point.
        guest_write32(ctx, speed_out, (u32)side);
        const bool stop = (c & motion_cmd::place_and_stop) != 0;
        call<object_set_position>(ctx, o.at, tmp.at, stop ? 1 : 0);
        // object_set_position with reset clears speed, momentum and ballistic velocity but not a
        // pending push, so that is dropped here.
        if (stop) {
            for (u32 i = 0; i < 3; ++i) m.set_push_velocity(i, 0);
            m.set_push_lock(0);
        }
        // Clears bits in the local copy only. The record's word still holds them until it is
        // rewritten below.
        c &= ~0x320f8u;
    }
    bool rebuild = (c & motion_cmd::rebuild) != 0;
    if (c & (motion_cmd::turn_to_heading | motion_cmd::turn_to_aim)) {
        if (c & motion_cmd::turn_to_heading) {
            for (u32 i = 0; i < 3; ++i) angles.set_v(i, (s16)m.aim(i));
        } else {
            call<angles_toward_point>(ctx, o.position_address(), m.aim_address(0), angles.at, point_mode ? 1 : 0);
        }
        const s32 ax = angles.x(), ay = angles.y();
        // Angles count 4096 to the full turn. The pitch difference is taken in point mode only and
        // is zero otherwise, so in command mode the yaw alone decides whether the target is
        // reached.
        const s32 dy = (s32)call<angle_difference>(ctx, ay, m.yaw());
        const s32 dp = point_mode ? (s32)call<angle_difference>(ctx, ax, m.angle(0)) : 0;
        const game_object cur(ctx, current_object(ctx));
        // Forward movement waits until the yaw is within 512 units, an eighth of a turn, of the
        // target. A difference of exactly 512 already moves.
        if ((c & motion_cmd::forward) && !cur.has_flags_c(moves_while_turning) && (dy > 512 || dy < -512))
            c &= ~motion_cmd::forward;
        const s32 rate = m.turn_rate();
        // The flag is raised when both differences were zero before any step was taken, so it
        // comes on the frame after the last turning step, not with it.
        if (dy != 0)
            m.set_yaw((s16)call<angle_step_toward>(ctx, m.yaw(), ay, dy < 0 ? -rate : rate));
        else if (dp == 0)
            o.set_flags_e(o.flags_e() | facing_target);
        if (point_mode && dp != 0)
            m.set_angle(0, (s16)call<angle_step_toward>(ctx, m.angle(0), ax, dp < 0 ? -rate : rate));
        rebuild = true;
    }
    // The matrix has to be current before the command branch uses it to rotate the local direction
    // into the world.
    if (rebuild) {
        for (u32 i = 0; i < 3; ++i) angles.set_v(i, m.angle(i));
        if (prm.flyer_flags() & flyer_flags::rotation_yxz)
            call<rotation_from_angles_yxz>(ctx, angles.at, o.placement().at);
        else
            call<rotation_from_angles>(ctx, angles.at, o.placement().at);
    }
    // A 4096-based factor: a scale factor of 2048 with a speed scale of 4096 gives k = 2048, which
    // halves the final speed.
    const s32 k = (c & motion_cmd::scale_speed) ? (prm.flyer_scale_factor() * m.speed_scale()) >> 12 : m.speed_scale();
    // Leaves the command word alone, so flyer_motion_drift still finds the push bit and turns the
    // push into momentum. While the lock runs, steering has turned the object but no movement
    // command takes effect.
    if ((c & motion_cmd::push) || m.push_lock() != 0) return;
    // Done here because motion_step returns early for flyers and skips its own copy of the command
    // word.
    m.set_previous_commands(m.commands());
    // The mode alone picks the branch: a point-mode flyer never goes through
    // the command moves, and a word without movement bits is left standing
    // (only a flight in progress rewrites it).
    s32 speed = side;
    if (point_mode) {
        if (!(c & flyer_cmd::movement)) {
            guest_write32(ctx, speed_out, (u32)((speed * k) >> 12));
            return;
        }
        speed = prm.flyer_forward_speed();
        for (u32 i = 0; i < 3; ++i) dir.set_v(i, m.target(i) - o.position(i));
        const s32 d2 = dir.x() * dir.x() + dir.y() * dir.y() + dir.z() * dir.z();
        // Closer than one frame's unscaled travel: the speed is cut to the remaining distance so
        // the flyer does not overshoot. At speed 40 with 30 units left, 900 < 1600 and the speed
        // becomes 30. The cleared word ends the flight, and the flag goes to the current object.
        if (d2 < speed * speed) {
            speed = (s32)call<fixed_sqrt>(ctx, d2);
            m.set_commands(0);
            const game_object cur(ctx, current_object(ctx));
            cur.set_flags_e(cur.flags_e() | arrived);
        }
        // Keeping just the movement bits lets the flight go on next frame while one-time commands
        // such as turns lapse. After an arrival the word is already zero and stays so. A zero
        // offset has no direction to normalise.
        if (dir.x() != 0 || dir.y() != 0 || dir.z() != 0) {
            m.set_commands(m.commands() & flyer_cmd::movement);
            call<vector_normalize>(ctx, dir.at, dir.at);
        }
    } else {
        // Local axes: z is forward, x is right and negative y is up. Within each pair the first
        // command tested wins if both are set.
        if (c & motion_cmd::forward) {
            fwd = prm.flyer_forward_speed();
            dir.set_z(fwd);
        } else if (c & motion_cmd::backward) {
            fwd = prm.flyer_backward_speed();
            dir.set_z(-fwd);
        }
        if (c & flyer_cmd::up) {
            vert = prm.flyer_vertical_speed();
            dir.set_y(-vert);
        } else if (c & flyer_cmd::down) {
            vert = prm.flyer_vertical_speed();
            dir.set_y(vert);
        }
        if (c & motion_cmd::left) {
            side = prm.flyer_side_speed();
            dir.set_x(-side);
        } else if (c & motion_cmd::right) {
            side = prm.flyer_side_speed();
            dir.set_x(side);
        }
        call<vector_normalize>(ctx, dir.at, dir.at);
        call<matrix_apply_long>(ctx, o.placement().at, dir.at, dir.at);
        // The root is needed when two or three axes combine, as in 30 forward and 40 sideways
        // giving 50; a single axis is its own speed.
        const u32 n = (fwd != 0) + (vert != 0) + (side != 0);
        speed = n < 2 ? fwd + vert + side : (s32)call<fixed_sqrt>(ctx, fwd * fwd + vert * vert + side * side);
        // Command moves last one frame and must be issued again to continue.
        m.set_commands(0);
    }
    guest_write32(ctx, speed_out, (u32)((speed * k) >> 12));
}

// Step B: speed ramp, push into momentum, integration, friction, gravity and
// the bob of this frame.
GUEST_FUNCTION(0x8002ae4c, flyer_motion_drift, (game_object o, long_vector dir, s32 speed) -> void) {
    charge(ctx, 90);
    const motion_record m(ctx, o.motion());
    const motion_params prm(ctx, m.params());
    const s32 a = prm.flyer_acceleration();
    // The direction is stored in the record so that the branch below can still move along it while
    // the speed runs down. The speed changes by at most a per frame: from 10 toward 40 with a = 8
    // it becomes 18.
    if (speed > 0) {
        for (u32 i = 0; i < 3; ++i) m.set_move_direction(i, (s16)dir.v(i));
        m.set_speed(m.speed() + clamp(speed - m.speed(), -a, a));
    } else if (m.speed() >= 1) {
        const s32 s = m.speed() - a;
        m.set_speed(s < 0 ? 0 : s);
    }
    // The lock does not count down on the frame that takes the push, so a lock of 3 holds off
    // movement commands for that frame and three more.
    if ((m.commands() & motion_cmd::push) && !o.has_flags_d(flags_d_bits::push_immune)) {
        for (u32 i = 0; i < 3; ++i) {
            m.set_momentum(i, m.momentum(i) + prm.flyer_push_scale() * (m.push_velocity(i) >> 12));
            m.set_push_velocity(i, 0);
        }
        m.set_commands(m.commands() & ~motion_cmd::push);
    } else if (m.push_lock() != 0) {
        m.set_push_lock((u8)(m.push_lock() - 1));
    }
    // Positions have 12 fraction bits. A direction component of 4096 times a speed of 10 adds
    // 40960, which is 10 whole units; momentum is already in that scale.
    for (u32 i = 0; i < 3; ++i) {
        s32 p = m.fixed_position(i);
        if (m.speed() > 0) p += m.move_direction(i) * m.speed();
        m.set_fixed_position(i, p + m.momentum(i));
    }
    guest_frame_of<vector_frame> f(ctx);
    const long_vector v = f->vector();
    for (u32 i = 0; i < 3; ++i) v.set_v(i, m.momentum(i) >> 8);
    s32 len = (s32)call<fixed_sqrt>(ctx, v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    call<vector_normalize>(ctx, v.at, v.at);
    if (len > 0) {
        // Friction shortens the vector without turning it and stops at zero. A momentum of 32
        // units is 512 here, drops to 448 and is stored as 28 units.
        len = len - friction_drop < 0 ? 0 : len - friction_drop;
        for (u32 i = 0; i < 3; ++i) m.set_momentum(i, (v.v(i) * len) >> 4);
    } else {
        for (u32 i = 0; i < 3; ++i) m.set_momentum(i, 0);
    }
    // The fall speed moves the object before gravity is added, so new gravity shows next frame.
    // The limit is tested before the addition, so the speed can end up to one gravity step above
    // it.
    for (u32 i = 0; i < 3; ++i) m.set_fixed_position(i, m.fixed_position(i) + m.ballistic(i));
    if (!o.has_flags_c(flags_c_bits::no_gravity) && m.ballistic_y() <= terminal_fall_speed)
        m.set_ballistic_y(m.ballistic_y() + m.gravity());
    if (prm.flyer_flags() & flyer_flags::bob) {
        for (u32 i = 0; i < 3; ++i) {
            // The phase wraps at 4096, one full sine. The offset is kept in the record because
            // flyer_motion_move must subtract the same amount next frame.
            const u16 phase = (u16)((m.bob_phase(i) + prm.bob_step(i)) & 0xfff);
            m.set_bob_phase(i, phase);
            m.set_bob_offset(i, prm.bob_amplitude(i) * table_sine(ctx, phase));
            m.set_fixed_position(i, m.fixed_position(i) + m.bob_offset(i));
        }
    }
    for (u32 i = 0; i < 3; ++i) o.set_position(i, m.fixed_position(i) >> 12);
}

// Post step: a flyer on or below the floor under it is put back on it.
GUEST_FUNCTION(0x8002b29c, flyer_motion_settle, (game_object o) -> void) {
    charge(ctx, 20);
    if (o.has_flags_c(flags_c_bits::no_post_step)) return;
    const u32 floor = call<floor_under_point_find>(ctx, o.at, 0);
    if (floor == 0) return;
    const ground_record g(ctx, floor);
    // Y grows downward, so a smaller y is above the floor. Being exactly level counts as standing
    // on it.
    if (o.position_y() < g.point_y()) {
        o.set_flags_c(o.flags_c() | flags_c_bits::airborne);
        return;
    }
    if (!o.has_flags_c(flags_c_bits::no_replacement)) {
        o.set_position_y(g.point_y());
        // No reset is asked for, so speed and momentum survive the contact. The ballistic part is
        // cleared separately, or the fall speed would go on building up against the floor.
        call<object_set_position>(ctx, o.at, o.position_address(), 0);
        const motion_record m(ctx, o.motion());
        for (u32 i = 0; i < 3; ++i) m.set_ballistic(i, 0);
    }
    o.set_flags_c(o.flags_c() & ~flags_c_bits::airborne);
}

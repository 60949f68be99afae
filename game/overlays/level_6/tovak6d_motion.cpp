// Level 6d's hovering machine: the motion state machine. Nine states set
// accelerations, limits or a target point; a common tail integrates the
// velocity, settles the machine on the floor, keeps it inside the arena and
// under the height limit, and turns it toward its facing point.
#include <algorithm>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

constexpr u32 scratch_matrix = 0x1f800034;
constexpr u32 floor_passable = 0x2000000;  // floor flags: the machine does not settle on it
constexpr u32 event_moved = 5;
constexpr s32 player_lag = 128;
// Both margins are in world units, and y grows downward, so subtracting a margin from a y
// coordinate moves that point up.
constexpr s32 arena_margin = 600, height_margin = 600;
constexpr s32 approach_push = 3640;
constexpr s32 yaw_step = 113, pitch_step = 34, pitch_limit = 341, spin_pitch = 4, spin_yaw = 22;
constexpr s32 strafe_up = 200;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

// A guest stack frame with the angles at offset 24, so that the geometry routine has a guest
// address to write its result to.
struct motion_frame : guest_record {
    static constexpr u32 record_size = 24 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 24);
    using guest_record::guest_record;
};

// One frame's working view of the machine. A state handler only sets accelerations, limits,
// targets or, when driving, velocities; tail() then turns those into movement, so what a handler
// writes takes effect in the same frame. Velocities and accelerations have 12 fraction bits: 4096
// is one world unit per frame. `entered` is read once before the handler runs and marks a state's
// first frame.
struct stepper {
    guest_context& ctx;
    hover_machine_record r;
    game_object o;
    motion_record mo;
    bool entered;

    long_vector position() const { return long_vector(ctx, o.position_address(0)); }
    long_vector centre() const { return tovak6d_arena_point(ctx, arena_centre); }

    void set_accel(s32 x, s32 y, s32 z) { r.set_acceleration(0, x), r.set_acceleration(1, y), r.set_acceleration(2, z); }
    // `up` and `down` are magnitudes; tail() keeps the vertical velocity between -up and +down,
    // and a limit of 0 brings that direction to rest through the decay.
    void set_limits(s32 up, s32 down, s32 horizontal) {
        r.set_up_limit(up), r.set_down_limit(down), r.set_speed_limit(horizontal);
    }

    // Horizontal distance (as the unsigned root) from arena point 4 to (x, z), over halfword differences.
    u32 from_centre(s32 x, s32 z, s32& dx, s32& dz) const {
        // The casts keep each difference within 16 bits, so a square is at most 2^30 and the
        // unsigned sum cannot overflow. The caller gets dx and dz back, and tail() scales them to
        // pull the machine inside the circle.
        dx = (s16)(x - centre().x());
        dz = (s16)(z - centre().z());
        return call<fixed_sqrt>(ctx, (s32)((u32)(dx * dx) + (u32)(dz * dz)));
    }
    // The usable radius of the arena; below the margin it is negative and, as
    // an unsigned word, never smaller than a distance.
    u32 usable_radius() const { return (u32)(r.arena_radius() - arena_margin); }

    void lift_off();
    void descend(s32 accel, s32 down_limit);
    void heading_and_target(s32 bearing);
    void far_waypoint();
    void drive();
    void landing_point();
    void approach();
    void tail();
    void turn();
};

void stepper::lift_off() {
    // The timer is counted down before the handler runs, so a start value of 3 gives three frames
    // of thrust: -81920, -163840, then -245760, which is 20, 40 and 60 units upward. The up limit
    // of 0xc8000 (200 units) is not reached in that time.
    if (entered) {
        r.set_up_limit(0xc8000);
        r.set_acceleration(1, -81920);
        r.set_motion_timer(3);
        r.set_velocity(1, 0);
        r.set_frames_since_reset(0);
        held_sound_start(ctx, r.lift_sound(), at(tovak6d_data::lift_sound), position().at);
    }
    // With the up limit at 0, tail() takes the vertical decay off the climb each frame until it
    // reaches exactly 0, so the machine slows instead of stopping dead.
    if (r.motion_timer() <= 0) r.set_up_limit(0), r.set_acceleration(1, 0);
}

// States 1 and 2: sink (or drop) until the floor is under the machine, then drive.
void stepper::descend(s32 accel, s32 down_limit) {
    if (entered) {
        r.set_acceleration(1, accel);
        r.set_velocity(1, 0);
        set_limits(0, down_limit, 0);
    }
    // on_floor comes from the previous frame's tail(), so the change to state 6 follows touchdown
    // by a frame. tail() also clears the entered flag this same frame, so drive() skips its entry
    // block and keeps the descent's downward acceleration and limit.
    if ((r.motion_flags() & hover_motion::on_floor) == 0) return;
    r.set_frames_since_reset(0);
    r.set_motion_state(6);
    r.set_flags_a(r.flags_a() | hover_a::action_lock | hover_a::shock_wave);
    held_sound_stop(ctx, r.lift_sound());
}

// State 3: a new strafe heading when the timer runs out, the target beside
// the player along it, and a new heading next frame when that target lies
// outside the arena.
void stepper::heading_and_target(s32 bearing) {
    // For a non-negative random value, m is 0 to 1819 and the heading falls in -1365..-456 or
    // 455..1364, leaving a gap around straight ahead. That gap also keeps `spread` away from 0,
    // which matters because it is a divisor. Example: m = 100 gives heading -1265, spread -80 and
    // a timer of 60 to 139 frames.
    if (r.motion_timer() < 1) {
        const s32 m = guest_sdiv((s32)game_random_next(ctx), 1820).rem;
        const s32 heading = m < 910 ? m - 1365 : m - 455;
        const s32 spread = guest_sra(heading, 4);
        r.set_motion_timer(60 + guest_sdiv((s32)game_random_next(ctx), spread).rem);
        // `bearing` points from the player to the machine, so the heading is an offset to one side
        // of the line between them. It is stored and stays fixed until the timer runs out, even as
        // the player moves.
        r.set_strafe_heading(heading + bearing);
    }
    const gte_matrix m(ctx, scratch_matrix);
    call<rotation_about_y>(ctx, (u32)r.strafe_heading(), m);
    gte_load_rotation_words(ctx, scratch_matrix);
    // The vector (0, -200, preferred range) is turned about y only, so the height part survives:
    // the target is 200 units above the player, at the preferred range along the heading.
    const gte_point_result off = gte_rotate_loaded(ctx, 0, (s16)-strafe_up, (s16)r.preferred_range());
    const long_vector player(ctx, game_object(ctx, player_object(ctx)).position_address(0));
    for (u32 k = 0; k < 3; ++k) r.set_target(k, player.v(k) + (s16)off.v[k]);
    s32 dx = 0, dz = 0;
    // A zero timer is not counted down further, so the next frame picks a new heading. This frame
    // still flies toward the rejected target.
    if (usable_radius() < from_centre(r.target(0), r.target(2), dx, dz)) r.set_motion_timer(0);
    approach();
}

// State 4: the waypoint across from the point nearest the player, 600 up.
void stepper::far_waypoint() {
    // The mask wraps the subtraction within points 0 to 3: nearest point 0 gives 2, and nearest
    // point 1 gives -1 & 3 = 3.
    const long_vector p = tovak6d_arena_point(ctx, (u32)(r.point_nearest_player() - 2) & 3);
    r.set_target(0, p.x());
    r.set_target(1, p.y() - height_margin);
    r.set_target(2, p.z());
    approach();
}

// State 6: drive along the facing on the floor, slow or fast.
void stepper::drive() {
    // The steady downward acceleration holds the machine against the floor; the floor step in
    // tail() cancels the speed it builds up on each frame of contact.
    if (entered) {
        set_accel(0, 9102, 0);
        set_limits(0, 0x42aaa, 54613);
    }
    const u16 f = r.motion_flags();
    // Without the drive flag the horizontal velocity is zeroed directly, so the machine stops at
    // once and the decay plays no part.
    if ((f & hover_motion::drive) == 0) {
        r.set_acceleration(0, 0), r.set_acceleration(2, 0);
        r.set_velocity(0, 0), r.set_velocity(2, 0);
        r.set_speed_limit(0);
        return;
    }
    r.set_acceleration(0, 0), r.set_acceleration(2, 0);
    const bool fast = (f & hover_motion::drive_fast) != 0;
    const s32 scale = fast ? 2133 : 853;
    r.set_speed_limit(fast ? 0x21555 : 54613);
    // Elements 2 and 8 are the x and z parts of the facing axis, with 4096 as 1.0. At full length
    // 64 * 853 = 54592 and 64 * 2133 = 136512, each just under its speed limit (54613 and 0x21555
    // = 136533), so tail() does not trim them.
    r.set_velocity(0, (o.rotation(2) >> 6) * scale);
    r.set_velocity(2, (o.rotation(8) >> 6) * scale);
}

// State 7: fly to the landing point and sink onto it once there.
void stepper::landing_point() {
    // near_target is cleared here so that a value left from an earlier flight cannot start the
    // landing at once. With velocity and acceleration at zero, the machine hangs in place until
    // approach_point is set.
    if (entered) {
        set_limits(109226, 109226, 0x42aaa);
        r.set_strafe_heading(0);
        r.set_motion_flags((u16)(r.motion_flags() & ~hover_motion::entered));
        entered = false;
        set_accel(0, 0, 0);
        for (u32 k = 0; k < 3; ++k) r.set_velocity(k, 0);
        r.set_flags_a(r.flags_a() & ~hover_a::near_target);
        const long_vector p = tovak6d_arena_point(ctx, landing_arena_point);
        for (u32 k = 0; k < 3; ++k) r.set_target(k, p.v(k));
    }
    // Horizontal limit 0 bleeds off the remaining drift while the machine sinks. The arrived flag
    // also makes turn() spin the pitch instead of the yaw.
    if ((r.flags_a() & hover_a::near_target) != 0) {
        set_accel(0, 2275, 0);
        set_limits(0, 0x21555, 0);
        r.set_motion_flags((u16)(r.motion_flags() | hover_motion::arrived));
    }
    // approach() overwrites all three accelerations, so it must not run once arrived is set or the
    // sinking acceleration above would be lost.
    if ((r.motion_flags() & (hover_motion::approach_point | hover_motion::arrived)) == hover_motion::approach_point)
        approach();
}

// Per axis: push toward the target, and brake when the present velocity
// would overshoot it within two frames.
void stepper::approach() {
    if (entered) set_limits(109226, 109226, 0x42aaa);
    const long_vector p = position();
    for (u32 k = 0; k < 3; ++k) {
        // `d` is in whole units and `v` in 1/4096 units, so t is the number of frames left at the
        // present speed, and q = v / (t + 1) is roughly the braking needed. Example: v = 36400 and
        // d = 50 give t = 5 and q = 6066, above 3640, so it brakes; d = 200 gives t = 22 and q =
        // 1582, so it keeps pushing.
        const s32 d = r.target(k) - p.v(k);
        s32 a = d > 0 ? approach_push : d < 0 ? -approach_push : 0;
        const s32 v = r.velocity(k);
        // Only motion toward the target is examined. Equal signs make t zero or more, so t + 1 is
        // never a zero divisor.
        if ((v > 0 && d > 0) || (v < 0 && d < 0)) {
            const s32 t = guest_sdiv(d * 4096, v).quot;
            const s32 q = guest_sdiv(v, t + 1).quot;
            if (v > 0) {
                // When full braking is not needed but fewer than two frames remain, a = -v cancels
                // the velocity exactly. Example: v = 3000 and d = 1 give t = 1 and q = 1500, so
                // the axis stops this frame.
                if (q >= approach_push) a = -approach_push;
                else if (t < 2) a = -v;
            } else {
                if (q <= -approach_push) a = approach_push;
                else if (t < 2) a = -v;
            }
        }
        r.set_acceleration(k, a);
    }
}

void stepper::tail() {
    // The order below matters: velocity, speed limits, position, floor, arena circle, ceiling,
    // then turning. Each step works on the result of the one before.
    for (u32 k = 0; k < 3; ++k) r.set_velocity(k, r.velocity(k) + r.acceleration(k));
    s32 vy = r.velocity(1);
    // Speed beyond a limit loses the decay each frame and stops at the limit. A state that lowers
    // a limit therefore slows the machine over several frames.
    if (vy > r.down_limit()) vy = std::max(vy - r.vertical_decay(), r.down_limit());
    else if (vy < -r.up_limit()) vy = std::min(vy + r.vertical_decay(), -r.up_limit());
    r.set_velocity(1, vy);

    // Horizontal speed: the squares wrap as an unsigned word.
    s32 vx = r.velocity(0), vz = r.velocity(2);
    // Six bits are dropped before squaring to keep the squares small, and the root is shifted back
    // up by six. A velocity of 0 to 63 on both axes counts as standing still.
    const s32 hx = vx >> 6, hz = vz >> 6;
    const u32 s2 = (u32)(hx * hx) + (u32)(hz * hz);
    r.set_horizontal_speed((s32)s2);
    if (s2 != 0) {
        const s32 s = (s32)(call<fixed_sqrt>(ctx, (s32)s2) << 6);
        r.set_horizontal_speed(s);
        if (r.speed_limit() < s) r.set_horizontal_speed(std::max(s - r.horizontal_decay(), r.speed_limit()));
        if (r.horizontal_speed() != s) {
            // k is the ratio of new to old speed in 64ths. Example: 54400 against s = 64000 gives
            // 54400 / 1000 = 54, so vx = 64000 becomes 54000. Dividing by s >> 6 relies on the
            // root of a nonzero sum being at least 1.
            const s32 k = guest_sdiv(r.horizontal_speed(), s >> 6).quot;
            vx = (vx * k) >> 6;
            vz = (vz * k) >> 6;
            r.set_velocity(0, vx), r.set_velocity(2, vz);
        }
    }

    for (u32 k = 0; k < 3; ++k) {
        // The shift rounds down, so a velocity of -1 still moves one unit per frame while 4095
        // moves none. The object's position is written too, because the floor search that follows
        // is given the object.
        const s16 v = (s16)(mo.hover_position(k) + (r.velocity(k) >> 12));
        mo.set_hover_position(k, v);
        o.set_position(k, v);
    }

    u16 f = r.motion_flags();
    if (call<floor_under_point_find>(ctx, o.at, 0u) != 0) {
        f |= hover_motion::floor_found;
        const ground_record g(ctx, o.ground());
        // Over a passable floor neither the height nor on_floor changes, so on_floor keeps its
        // earlier value; only a missing floor clears it.
        if ((g.floor_flags() & floor_passable) == 0) {
            // A smaller y is higher, so this is the case of being above the floor. At or below it,
            // the machine is put on the surface and its fall is cancelled.
            if (mo.hover_position(1) < g.point_y()) {
                f &= (u16)~hover_motion::on_floor;
            } else {
                mo.set_hover_position(1, g.point_y());
                o.set_position_y(g.point_y());
                r.set_velocity(1, 0);
                f |= hover_motion::on_floor;
            }
        }
    } else {
        f &= (u16) ~(hover_motion::floor_found | hover_motion::on_floor);
    }
    r.set_motion_flags(f);

    // Inside the arena circle; the object's own position follows next frame.
    s32 dx = 0, dz = 0;
    const u32 d = from_centre(mo.hover_position(0), mo.hover_position(2), dx, dz);
    const u32 radius = usable_radius();
    if (radius < d) {
        // Scales the offset back onto the circle in 4096ths. Example: radius 3000 and distance
        // 4000 give k = 3072, so dx = 4000 becomes 3000. The velocity is left alone, and d is
        // above radius here, so it is not 0.
        const s32 k = (s32)guest_udiv(radius * 4096, d).quot;
        dx = (dx * k) >> 12;
        dz = (dz * k) >> 12;
    }
    mo.set_hover_position(0, (s16)(centre().x() + dx));
    mo.set_hover_position(2, (s16)(centre().z() + dz));

    const s32 ceiling = centre().y() - height_margin;
    if (mo.hover_position(1) < ceiling) mo.set_hover_position(1, (s16)ceiling);

    // Cleared only after the handler has run, so each entry is seen for a single frame.
    r.set_motion_flags((u16)(r.motion_flags() & ~hover_motion::entered));
    turn();
}

// Eases `from` toward `to` by at most `step`.
s32 eased(guest_context& ctx, s32 to, s32 from, s32 step) {
    // Within one step the result is `to` itself, so the angle settles without swinging around it.
    const s32 d = call<angle_difference>(ctx, (u32)to, (u32)from);
    return d > step ? from + step : d < -step ? from - step : to;
}

void stepper::turn() {
    const u16 f = r.motion_flags();
    // Spinning takes precedence over facing: while it is set, the follow and face flags have no
    // effect on the angles.
    if ((f & hover_motion::spin) != 0) {
        if ((f & hover_motion::arrived) != 0) mo.set_angle(0, (s16)(mo.angle(0) + spin_pitch));
        else mo.set_angle(1, (s16)(mo.angle(1) + spin_yaw));
        return;
    }
    if ((f & (hover_motion::follow_player | hover_motion::face_point)) == 0) return;
    guest_frame_of<motion_frame> frame(ctx);
    const short_vector out = frame->angles();
    const long_vector facing(ctx, r.facing_address(0));
    const bool with_pitch = (r.flags_a() & hover_a::pitch_aim) != 0 && (f & hover_motion::aim_pitch) != 0;
    call<angles_toward_point>(ctx, position(), facing, out, with_pitch ? 1u : 0u);
    const s32 yaw = eased(ctx, out.y(), mo.yaw(), yaw_step);
    s32 pitch = out.x();
    // Pitch aimed on purpose is applied at once and unclamped; otherwise it eases by at most 34 a
    // frame and stays within 341 either way. Yaw is eased in both cases.
    if (!with_pitch) pitch = std::clamp(eased(ctx, out.x(), mo.angle(0), pitch_step), -pitch_limit, pitch_limit);
    mo.set_angle(0, (s16)pitch);
    mo.set_angle(1, (s16)yaw);
    mo.set_angle(2, 0);
}

}  // namespace

// Refreshes the facing point, the bearing, the timer and the entered flag, runs the handler of the
// current state, then calls tail(). The tail runs even when the state is out of range, so limits,
// floor and arena hold in every state.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x6890, hover_machine_motion, () -> void) {
    charge(ctx, 300);
    const game_object o(ctx, current_object(ctx));
    stepper st{ctx, hover_machine(ctx), o, motion_record(ctx, o.motion()), false};
    hover_machine_record& r = st.r;
    st.mo.set_commands(st.mo.commands() | event_moved);
    const game_object player(ctx, player_object(ctx));
    if ((r.motion_flags() & hover_motion::follow_player) != 0)
        for (u32 k = 0; k < 3; ++k)
            r.set_facing(k, short_vector(ctx, call<object_past_position>(ctx, player, player_lag)).v(k));
    s32 bearing = 0;
    {
        guest_frame_of<motion_frame> frame(ctx);
        call<angles_toward_point>(ctx, long_vector(ctx, player.position_address(0)), st.position(), frame->angles(), 0u);
        bearing = frame->angles().y();
    }
    if (r.motion_timer() > 0) r.set_motion_timer(r.motion_timer() - 1);
    st.entered = (r.motion_flags() & hover_motion::entered) != 0;

    // Held unsigned, so a negative state fails the range test as well. The value is read before
    // the handler, so a state set by a handler starts next frame.
    const u32 s = r.motion_state();
    if (s < motion_states) {
        // The disc's jump table picks the handler; a word naming none of the
        // nine runs as the image's code.
        static constexpr u32 handlers[motion_states] = {0x69a0, 0x6a2c, 0x6a50, 0x6ad4, 0x6d18,
                                                        0x6d68, 0x7088, 0x71f4, 0x72d8};
        const u32 word = guest_read32(ctx, at(motion_jump_table + 4 * s));
        u32 n = 0;
        while (n < motion_states && word != at(handlers[n])) ++n;
        switch (n) {
        case 0: st.lift_off(); break;
        case 1: st.descend(9102, 0x42aaa); break;
        case 2: st.descend(72816, 0x10aaa800); break;
        case 3:
            // Expires the timer so that the first frame of state 3 picks a fresh heading instead
            // of using an old one.
            if (st.entered) r.set_motion_timer(0);
            st.heading_and_target(bearing);
            break;
        case 4: st.far_waypoint(); break;
        case 5: st.approach(); break;
        case 6: st.drive(); break;
        case 7: st.landing_point(); break;
        case 8:
            // Zero limits let the decay in tail() bring the machine to rest.
            if (st.entered) st.set_accel(0, 0, 0), st.set_limits(0, 0, 0);
            break;
        default:
            log_printf("hover machine: motion state %u's table word %08x names no handler; running the image's code\n",
                       s, word);
            ctx.pc = word;
            call_guest_at_pc(ctx);
            break;
        }
    }
    st.tail();
}

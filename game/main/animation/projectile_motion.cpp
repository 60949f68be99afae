// The spinning motion type (a constant turn, moved only when placed) and the
// projectile type (launched straight or on a ballistic arc, nose along the
// flight path, landing on floors it passes through, an optional spinning
// draw matrix for its model).
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/animation/motion_frames.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/ground_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"

namespace {

// The stopped-speed limit of a landed ballistic projectile (whole units per
// frame, squared) and the steepest floor it stops on (normal y).
constexpr s32 landed_rest_speed_squared = 1800;
constexpr s32 landed_rest_normal_y = -1024;

// The aiming work of the projectile steps: the angles toward a point and the
// point ahead of the nose.
struct aim_scratch : guest_record {
    static constexpr u32 record_size = short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 0);
    GUEST_SUBRECORD(long_vector, ahead, short_vector::record_size);
    using guest_record::guest_record;
};

// projectile_motion_launch's frame from +24 (below: the seek's fifth argument).
struct launch_frame : guest_record {
    static constexpr u32 record_size = 24 + aim_scratch::record_size + long_vector::record_size;
    GUEST_SUBRECORD(aim_scratch, scratch, 24);
    GUEST_SUBRECORD(long_vector, aim, 24 + aim_scratch::record_size);
    using guest_record::guest_record;
};

// projectile_motion_fly's frame: the aiming work and the spin matrix.
struct fly_frame : guest_record {
    static constexpr u32 record_size = 16 + aim_scratch::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(aim_scratch, scratch, 16);
    GUEST_SUBRECORD(gte_matrix, spin, 16 + aim_scratch::record_size);
    using guest_record::guest_record;
};

void rebuild_rotation(guest_context& ctx, const game_object& o, const motion_record& m, const short_vector& angles) {
    for (u32 i = 0; i < 3; ++i) angles.set_v(i, m.angle(i));
    call<rotation_from_angles>(ctx, angles.at, o.placement().at);
}

// Angles from `from` toward `to` (with pitch) into the record, and the
// rotation matrix rebuilt from them.
void face_point(guest_context& ctx, const game_object& o, const motion_record& m, u32 from, u32 to,
                const aim_scratch& scratch) {
    const short_vector angles = scratch.angles();
    call<angles_toward_point>(ctx, from, to, angles.at, 1);
    for (u32 i = 0; i < 3; ++i) m.set_angle(i, angles.v(i));
    rebuild_rotation(ctx, o, m, angles);
}

// The nose turned along the velocity: toward where it will be in two frames.
void face_velocity(guest_context& ctx, const game_object& o, const motion_record& m, const aim_scratch& scratch) {
    const long_vector ahead = scratch.ahead();
    for (u32 i = 0; i < 3; ++i) ahead.set_v(i, o.position(i) + (m.projectile_velocity(i) >> 11));
    face_point(ctx, o, m, o.position_address(0), ahead.at, scratch);
}

}  // namespace

// Type 1, step A: placement and a rebuilt matrix on command.
GUEST_FUNCTION(0x800299f4, spin_motion_place, (game_object o) -> void) {
    charge(ctx, 20);
    const motion_record m(ctx, o.motion());
    const u32 c = m.commands();
    if (c == 0 || o.has_flags_c(flags_c_bits::ignores_commands)) return;
    guest_frame_of<vector_frame> f(ctx);
    if (c & motion_cmd::place) {
        const long_vector p = f->vector();
        for (u32 i = 0; i < 3; ++i) p.set_v(i, m.spin_target(i));
        call<object_set_position>(ctx, o.at, p.at, 0);
    }
    if (c & motion_cmd::rebuild) rebuild_rotation(ctx, o, m, f->angles());
}

// Type 1, step B: the constant turn, and the whole position every frame.
GUEST_FUNCTION(0x80029a94, spin_motion_turn, (game_object o) -> void) {
    charge(ctx, 30);
    const motion_record m(ctx, o.motion());
    if (m.spin_velocity_xy() != 0 || m.spin_velocity_z() != 0) {
        m.set_angle(0, (s16)((m.angle(0) + (s16)(m.spin_velocity_xy() & 0xffff)) & 0xfff));
        m.set_angle(1, (s16)((m.angle(1) + (s16)(m.spin_velocity_xy() >> 16)) & 0xfff));
        m.set_angle(2, (s16)((m.angle(2) + m.spin_velocity_z()) & 0xfff));
        guest_frame_of<angles_frame> f(ctx);
        rebuild_rotation(ctx, o, m, f->angles());
    }
    for (u32 i = 0; i < 3; ++i) o.set_position(i, m.fixed_position(i) >> 12);
}

// Type 4, step A: the launch toward the target point, straight or ballistic.
GUEST_FUNCTION(0x8002b350, projectile_motion_launch, (game_object o) -> void) {
    charge(ctx, 60);
    const motion_record m(ctx, o.motion());
    if (!(m.commands() & projectile_cmd::launch) || o.has_flags_c(flags_c_bits::ignores_commands)) return;
    const motion_params prm(ctx, m.params());
    guest_frame_of<launch_frame> f(ctx);
    const aim_scratch scratch = f->scratch();
    const long_vector aim = f->aim();
    if (prm.ballistic() != 0) {
        m.set_projectile_gravity(default_gravity);
        const short_vector t = scratch.angles();  // the target point in the angles' room
        for (u32 i = 0; i < 3; ++i) t.set_v(i, (s16)m.launch_target(i));
        call<motion_seek_point>(ctx, o.position_address(0), t.at, m.launch_speed(), default_gravity,
                                m.projectile_velocity_address(0));
        for (u32 i = 0; i < 3; ++i) aim.set_v(i, o.position(i) + (m.projectile_velocity(i) >> 11));
    } else {
        m.set_projectile_gravity(0);
        const long_vector d = scratch.ahead();
        for (u32 i = 0; i < 3; ++i) d.set_v(i, m.launch_target(i) - o.position(i));
        call<vector_normalize>(ctx, d.at, d.at);
        for (u32 i = 0; i < 3; ++i) {
            m.set_projectile_velocity(i, d.v(i) * prm.straight_speed());
            aim.set_v(i, m.launch_target(i));
        }
    }
    face_point(ctx, o, m, o.position_address(0), aim.at, scratch);
    if (prm.flags() & projectile_flags::spinning) {
        const short_vector spin(ctx, m.spin_angles());
        for (u32 i = 0; i < 3; ++i) spin.set_v(i, 0);
        call<mem_copy>(ctx, m.draw_matrix(), o.placement().at, gte_matrix::record_size);
    }
    m.set_flight_state(0);
}

// Type 4, step B: the response to a landing, then one frame of flight.
GUEST_FUNCTION(0x8002b5d0, projectile_motion_fly, (game_object o) -> void) {
    charge(ctx, 80);
    const motion_record m(ctx, o.motion());
    if (!(m.commands() & projectile_cmd::in_flight)) return;
    const motion_params prm(ctx, m.params());
    guest_frame_of<fly_frame> f(ctx);
    const aim_scratch scratch = f->scratch();
    if (m.flight_state() & flight_bits::landing) {
        for (u32 i = 0; i < 3; ++i) m.set_projectile_velocity(i, m.projectile_velocity(i) + m.acceleration(i));
        if (m.drag() != 4096)
            for (u32 i = 0; i < 3; ++i) m.set_projectile_velocity(i, m.drag() * (m.projectile_velocity(i) >> 12));
        s32 w[3];
        for (u32 i = 0; i < 3; ++i) w[i] = m.projectile_velocity(i) >> 12;
        u16 state = m.flight_state();
        if (prm.ballistic() != 0) {
            if (w[0] * w[0] + w[1] * w[1] + w[2] * w[2] < landed_rest_speed_squared) {
                if (m.landed_normal(1) < landed_rest_normal_y) {
                    state |= flight_bits::stopped;
                } else {
                    for (u32 i = 0; i < 3; ++i)
                        m.set_projectile_velocity(i, m.projectile_velocity(i) + 8 * m.landed_normal(i));
                }
            }
        } else if (w[0] == 0 && w[1] == 0 && w[2] == 0) {
            state |= flight_bits::stopped;
        }
        m.set_flight_state(state);
        if (!(state & flight_bits::stopped) && m.projectile_gravity() == 0) face_velocity(ctx, o, m, scratch);
        m.set_flight_state((u16)(m.flight_state() & ~flight_bits::landing));
    }
    if (m.flight_state() & flight_bits::stopped) return;
    for (u32 i = 0; i < 3; ++i) m.set_fixed_position(i, m.fixed_position(i) + m.projectile_velocity(i));
    if (!o.has_flags_c(flags_c_bits::no_gravity))
        m.set_projectile_velocity(1, m.projectile_velocity(1) + m.projectile_gravity());
    if (m.projectile_gravity() != 0) {
        // The nose along the new velocity, from the position this frame reaches.
        for (u32 i = 0; i < 3; ++i) o.set_position(i, m.fixed_position(i) >> 12);
        face_velocity(ctx, o, m, scratch);
    }
    for (u32 i = 0; i < 3; ++i) o.set_position(i, m.fixed_position(i) >> 12);
    if (prm.flags() & projectile_flags::spinning) {
        const short_vector spin(ctx, m.spin_angles());
        const short_vector rates(ctx, m.spin_rates());
        for (u32 i = 0; i < 3; ++i) spin.set_v(i, (s16)((spin.v(i) + rates.v(i)) & 0xfff));
        const gte_matrix s = f->spin();
        call<rotation_from_angles>(ctx, spin.at, s.at);
        const gte_matrix draw(ctx, m.draw_matrix());
        call<matrix_multiply_to>(ctx, o.placement().at, s.at, draw.at);
        for (u32 i = 0; i < 3; ++i) draw.set_t(i, o.position(i));
    }
}

// Type 4, post step: a ballistic projectile that passed down through a floor
// this frame is put on it, its bones with it, and answers next frame.
GUEST_FUNCTION(0x8002bb38, projectile_motion_land, (game_object o) -> void) {
    charge(ctx, 40);
    const motion_record m(ctx, o.motion());
    const motion_params prm(ctx, m.params());
    if ((m.flight_state() & flight_bits::stopped) || !(prm.flags() & projectile_flags::lands) ||
        o.has_flags_c(flags_c_bits::no_post_step) || prm.ballistic() == 0)
        return;
    const u32 floor = call<floor_under_point_find>(ctx, o.at, 0);
    if (floor == 0) return;
    const s32 fy = ground_record(ctx, floor).point_y();
    if (!(fy >= m.whole_position(1) && fy < o.position_y())) return;
    call<mem_copy>(ctx, m.landed_floor_address(), floor, ground_record::record_size);
    guest_frame_of<two_vectors_frame<0>> f(ctx);
    const long_vector p = f->first(), delta = f->second();
    for (u32 i = 0; i < 3; ++i) {
        p.set_v(i, m.landed_point(i));
        delta.set_v(i, p.v(i) - o.position(i));
    }
    call<object_set_position>(ctx, o.at, p.at, 0);
    call<model_translate_bones>(ctx, o.at, delta.at);
    m.set_flight_state((u16)(m.flight_state() | flight_bits::landing));
}

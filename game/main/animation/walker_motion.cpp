// The walking motion type: ground-bound objects that are not characters turn,
// walk, leap on ballistic arcs, fall, bounce and land.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/animation/motion_frames.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

// Moves ground-bound objects in steps that share the object's motion record. Commands first become
// a facing, a leap velocity, a unit direction and a speed; direction and speed then go to the
// common ground step; the post step follows the ground, reacts to contacts and landings, and
// writes the position last. The airborne flag ties the steps together: the post step sets it when
// the object does not stand, and leaps start only while it is clear. Y grows downward, so upward
// speeds are negative; velocities carry 12 fractional bits.
constexpr u32 walker_speed_from_params = 0x1000000;  // placement keeps walking at the forward speed
constexpr u32 facing_target = 0x400000;              // flags E: the turn target was reached

}  // namespace

// Step A: placement, turning, leaps and the commanded direction and speed.
GUEST_FUNCTION(0x80029b50, walker_motion_move, (game_object o, long_vector dir, u32 speed_out) -> void) {
    charge(ctx, 70);
    // Both outputs are zeroed before any return, so an object without commands gets no direction
    // and no speed.
    for (u32 i = 0; i < 3; ++i) dir.set_v(i, 0);
    guest_write32(ctx, speed_out, 0);
    const motion_record m(ctx, o.motion());
    const motion_params prm(ctx, m.params());
    u32 c = m.commands();
    if (c == 0 || o.has_flags_c(flags_c_bits::ignores_commands)) return;
    guest_frame_of<vector_angles_frame> f(ctx);
    const long_vector tmp = f->vector();
    const short_vector angles = f->angles();
    s32 s = 0, fw = 0;
    if (c & (motion_cmd::place | motion_cmd::place_and_stop)) {
        for (u32 i = 0; i < 3; ++i) tmp.set_v(i, m.target(i));
        if (c & walker_speed_from_params) {
            // The speed is written out at once because the push return below skips the final
            // write; s also carries it into the magnitude at the end.
            s = prm.forward_speed();
            guest_write32(ctx, speed_out, (u32)s);
        } else {
            m.set_speed(0);
        }
        motion_place(ctx, o, m, tmp.at, (c & motion_cmd::place_and_stop) != 0);
        // Only the local copy loses these bits; the motion record keeps its commands.
        c &= ~0x20f8u;
    }
    bool rebuild = (c & motion_cmd::rebuild) != 0;
    if (c & (motion_cmd::turn_to_heading | motion_cmd::turn_to_aim)) {
        const s32 target = motion_turn_target(ctx, o, m, c, angles.at);
        const s32 d = (s32)call<angle_difference>(ctx, target, m.yaw());
        const game_object cur(ctx, current_object(ctx));
        // Forward is withheld while the turn still to make exceeds 512 either way, so the object
        // turns first; a difference of exactly 512 still walks.
        if ((c & motion_cmd::forward) && !cur.has_flags_c(0x40) && (d > 512 || d < -512)) c &= ~motion_cmd::forward;
        // The difference was taken before this call's step, so the flag is set by the call after
        // the yaw arrives.
        if (d == 0) o.set_flags_e(o.flags_e() | facing_target);
        m.set_yaw((s16)call<angle_step_toward>(ctx, m.yaw(), target, d < 0 ? -m.turn_rate() : m.turn_rate()));
        rebuild = true;
    }
    // This must precede the use of the placement matrix below, which would otherwise turn the
    // direction by the old facing.
    if (rebuild) {
        angles.set_x(m.angle(0));
        angles.set_y(m.angle(1));
        angles.set_z(m.angle(2));
        call<rotation_from_angles>(ctx, angles.at, o.placement().at);
    }
    if (!o.has_flags_c(flags_c_bits::airborne)) {
        if (c & motion_cmd::arc_jump) {
            // The record gets the same gravity that the solver is given, so the arc flown matches
            // the arc computed.
            m.set_gravity(default_gravity);
            for (u32 i = 0; i < 3; ++i) m.set_momentum(i, 0);
            call<motion_seek_point>(ctx, o.position_address(), m.target_address(0), prm.jump_speed(), default_gravity,
                                    m.ballistic_address(0));
        } else if (c & motion_cmd::jump) {
            m.set_ballistic_y(m.ballistic_y() - prm.jump_speed());
        }
    }
    const s32 k = (c & motion_cmd::scale_speed) ? (prm.scale_factor() * m.speed_scale()) >> 12 : m.speed_scale();
    // Turning and leaps have already taken effect here; a pushed or locked object only loses its
    // commanded direction.
    if ((c & motion_cmd::push) || m.push_lock() != 0) return;
    if (c & motion_cmd::forward) {
        fw = prm.forward_speed();
        dir.set_z(fw);
    } else if (c & motion_cmd::backward) {
        fw = prm.backward_speed();
        dir.set_z(-fw);
    }
    if (c & motion_cmd::left) {
        s = prm.side_speed();
        dir.set_x(-s);
    } else if (c & motion_cmd::right) {
        s = prm.side_speed();
        dir.set_x(s);
    }
    call<vector_normalize>(ctx, dir.at, dir.at);
    call<matrix_apply_long>(ctx, o.placement().at, dir.at, dir.at);
    // With both parts present the speed is the length of the diagonal, so 300 sideways and 400
    // forward give 500; otherwise one part is zero and the sum is the other.
    const s32 mag = (s > 0 && fw > 0) ? (s32)call<fixed_sqrt>(ctx, s * s + fw * fw) : s + fw;
    guest_write32(ctx, speed_out, (u32)((mag * k) >> 12));
}

// Step B: the ground step with slope table A, push scale params +22 and
// momentum dropping by 128 a frame on the ground, 64 in the air.
GUEST_FUNCTION(0x80029ef8, walker_motion_ground, (game_object o, long_vector dir, s32 speed) -> void) {
    charge(ctx, 90);
    const motion_params prm(ctx, motion_record(ctx, o.motion()).params());
    guest_frame_of<vector_frame> f(ctx);
    motion_ground_step(ctx, o, dir, speed, f->vector(), {slope_table_a, prm.walker_push_scale(), 128, 64, false});
}

// Post step: ground following, lethal and hazard contacts, bounces and
// landings, fall deaths and damaging ground.
GUEST_FUNCTION(0x8002a46c, walker_motion_settle, (game_object o) -> void) {
    charge(ctx, 100);
    if (o.has_flags_c(flags_c_bits::no_post_step)) return;
    const motion_record m(ctx, o.motion());
    guest_frame_of<vector_frame> f(ctx);
    const long_vector p = f->vector();
    for (u32 i = 0; i < 3; ++i) p.set_v(i, o.position(i));
    // The follower works on the copy p, and the object receives it only at the end; the return
    // just below leaves without that write.
    const u32 r = call<object_ground_follow>(ctx, o.at, p.at, m.whole_position_address(0), m.ballistic_address(0));
    if (o.has_flags_c(flags_c_bits::no_replacement)) return;
    // The old flags are kept because a lethal contact already present in them stops the kill from
    // being repeated on every frame of the same contact.
    const u32 d0 = o.flags_d();
    o.set_flags_d(d0 & ~(flags_d_bits::hazard_contact | flags_d_bits::lethal_contact));
    const ground_record g(ctx, o.ground());
    if (r & ground_contact::hazard) {
        if (r & ground_contact::lethal) {
            if (!(d0 & (flags_d_bits::lethal_immune | flags_d_bits::lethal_contact)) && o.life_state() >= 0)
                call<object_kill>(ctx, o.at, 1);
            o.set_flags_d(o.flags_d() | flags_d_bits::lethal_contact);
        } else {
            o.set_flags_d(o.flags_d() | flags_d_bits::hazard_contact);
        }
    }
    if (o.collision_body() != 0) {
        const collision_body b(ctx, o.collision_body());
        if (r & ground_contact::footing_left) {
            b.set_correction_xy(0);
            b.set_correction(2, 0);
        }
        // Adds the gap between the followed height and the motion's own height, except on the
        // landing frame. It relies on the airborne flag from before this step, so it must stay
        // above the landing code.
        if (!((r & ground_contact::standing) && o.has_flags_c(flags_c_bits::airborne)))
            b.set_correction(1, (s16)(b.correction(1) + (s16)p.y() - (m.fixed_position(1) >> 12)));
    }
    const s32 vy = m.ballistic_y();
    if (r & ground_contact::standing) {
        if ((o.flags_c() & (flags_c_bits::bounces | flags_c_bits::airborne)) ==
            (flags_c_bits::bounces | flags_c_bits::airborne)) {
            // A bounce returns seven eighths of the falling speed, capped at 0xd0000: a sum of
            // 0x80000 gives -0x70000. If the object still stands on the next call with the flag
            // clear, the other branch zeroes its velocity and ends the bouncing.
            if (vy >= 0) {
                m.set_gravity(default_gravity);
                const s32 w = vy + default_gravity;
                const s32 up = -7 * (w >> 3);
                m.set_ballistic_y(up < -0xd0000 ? -0xd0000 : up);
            }
            o.set_flags_c(o.flags_c() & ~flags_c_bits::airborne);
        } else {
            // Cleared on each pass here, so the mark lasts only for the landing itself.
            u32 fc = o.flags_c() & ~flags_c_bits::hard_landing;
            if ((fc & (flags_c_bits::airborne | flags_c_bits::bounces)) == flags_c_bits::airborne && vy > 0x9c000)
                fc |= flags_c_bits::hard_landing;
            o.set_flags_c(fc & ~flags_c_bits::airborne);
            for (u32 i = 0; i < 3; ++i) m.set_ballistic(i, 0);
            m.set_gravity(default_gravity);
        }
    } else {
        o.set_flags_c(o.flags_c() | flags_c_bits::airborne);
        if (!o.has_flags_d(flags_d_bits::no_fall_death) && vy > ground_terminal_fall_speed && g.floor_ref() != floor_ref_object) {
            // A known floor up to 2000 units below spares the object; at 2001 it dies.
            const bool spared = g.floor_ref() != 0 && g.point_y() - p.y() < 2001;
            if (!spared && !o.has_flags_d(flags_d_bits::no_fall_death_b) && !(r & ground_contact::spared)) {
                if (o.is_character())
                    call<character_kill>(ctx, o.at, 2);
                else
                    call<object_kill>(ctx, o.at, 2);
            }
        }
    }
    const game_object cur(ctx, current_object(ctx));
    // The exemption is read from the current object, but the damaging ground flag from the object
    // being moved.
    if (!cur.has_flags_c(flags_c_bits::no_damage) && o.has_flags_d(flags_d_bits::damaging_ground) &&
        entity_record(ctx, o.entity()).type() != 88) {
        const damage_message d = hit_damage_message(ctx);
        d.set_flags(8);
        d.set_damage(0x700a);
        d.set_info((u16)no_weapon);
        d.set_damage_class(0);
        d.set_origin_xy(g.point_xy());
        d.set_origin_z((u16)g.point_z());
        d.set_impact_xy(g.point_xy());
        d.set_impact_z((u16)g.point_z());
        call<object_post_hit>(ctx, 0, o.at, d.at);
    }
    call<object_set_position>(ctx, o.at, p.at, 0);
}

// The launch velocity of a leap from a (s32) to t (s16) with the upward
// launch speed L under gravity g: up L, across in the frames the arc takes
// to come back down to the target's height.
GUEST_FUNCTION(0x8002cf5c, motion_seek_point,
               (long_vector a, short_vector t, s32 launch, s32 g, long_vector out) -> void) {
    charge(ctx, 60);
    guest_frame_of<vector_frame> f(ctx);
    const long_vector d = f->vector();
    d.set_x(t.x() - a.x());
    d.set_y(t.y() - a.y());
    d.set_z(t.z() - a.z());
    // Height to gain, positive upward: a target 100 units higher gives 409600.
    const s32 need = -(s32)((u32)d.y() << 12);
    s32 h = 0, n = 0, w = launch;
    // Rise and descent are bounded by the frames a 32-bit height can take; a
    // gravity of 0 or less would otherwise never come back down.
    constexpr s32 frame_limit = 1 << 16;
    // Counts frames up to the peak, then down until the height is strictly below the target's.
    // Launch 10, gravity 4 and a level target peak at 18 after 3 frames and finish at -14 with n
    // at 7. A target at or above the peak skips the descent.
    if (w >= 0) {
        do {
            h += w;
            ++n;
            w -= g;
        } while (w >= 0 && n < frame_limit);
    }
    if (need < h) {
        do {
            h += w;
            w -= g;
            ++n;
        } while (!(h < need) && n < frame_limit);
    }
    const s32 dist = (s32)call<fixed_sqrt>(ctx, d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
    // No frames are counted when the launch is downward and the target is not below; this stops
    // before the division by zero.
    if (n == 0) guest_break(ctx, motion_seek_point::address);
    // The distance must be taken before the vector is normalised in place. It includes the height,
    // which cancels against the unit vector's same length, leaving x and z divided by n.
    const s32 q = guest_sdiv((s32)((u32)dist << 10), n).quot;
    call<vector_normalize>(ctx, d.at, d.at);
    // Shifting before the multiplication keeps the product small. For 700 units along x in 7
    // frames, q is 102400 and the result 409600, which is 100 units a frame.
    out.set_x(((d.x() >> 2) * (q >> 2)) >> 6);
    out.set_y(-launch);
    out.set_z(((d.z() >> 2) * (q >> 2)) >> 6);
}

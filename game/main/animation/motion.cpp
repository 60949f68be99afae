// The motion pass: per-frame bookkeeping of the motion record, the dispatch
// to each motion type's steps, placing and pushing objects, and the
// character motion type (walk, strafe, climb, jump, fall, land).
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/animation/motion_frames.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/collision_body.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/mount_record.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// motion_step's frame: the direction and the speed the move step hands to the second step.
struct step_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, direction, 16);
    // The speed follows the vector's three 32-bit words: 16 + 12 = 28.
    GUEST_FIELD(s32, speed, 28);
    using guest_record::guest_record;
};

u32 motion_type_of(const game_object& o) { return class_descriptor(*o.ctx, o.class_desc()).motion_type(); }

s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A division as the game compiles it: a zero divisor reaches the break
// (logged, reported at the routine's address) and the quotient is the processor's.
s32 divide(guest_context& ctx, s32 a, s32 b, u32 pc) {
    if (b == 0) guest_break(ctx, pc);
    return guest_sdiv(a, b).quot;
}

// The record address is tested first because objects without a character record also come through
// here.
bool climbing(const game_object& o) {
    return o.character() != 0 && (character_record(*o.ctx, o.character()).state() & character_state::climbing) != 0;
}

// Velocities, speed and the start-of-pass position of a stopped object.
void motion_stop(const motion_record& m, u32 type) {
    // Projectiles keep their velocity in a field of their own. Pending push velocity and the push
    // lock are left alone; motion_place and flyer_motion_move clear those themselves.
    if (type == motion_type::projectile) {
        for (u32 i = 0; i < 3; ++i) m.set_projectile_velocity(i, 0);
    } else if (type == motion_type::walker || type == motion_type::flyer || type == motion_type::character) {
        for (u32 i = 0; i < 3; ++i) {
            m.set_momentum(i, 0);
            m.set_ballistic(i, 0);
        }
        m.set_speed(0);
    }
}

}  // namespace

// Movement pass step: the type's two move steps, then this frame's commands
// become the previous ones (type 3 keeps its own command word).
GUEST_FUNCTION(0x80029854, motion_step, (game_object o) -> void) {
    charge(ctx, 20);
    const u32 type = motion_type_of(o);
    guest_frame_of<step_frame> f(ctx);
    // Direction and speed live in guest memory: the first step gets their addresses and fills them
    // in, and the second is given the speed's value, read after the first has returned.
    const long_vector dir = f->direction();
    const u32 speed = f->speed_address();
    switch (type) {
    case motion_type::spinner:
        call<spin_motion_place>(ctx, o.at);
        call<spin_motion_turn>(ctx, o.at);
        break;
    case motion_type::walker:
        call<walker_motion_move>(ctx, o.at, dir, speed);
        call<walker_motion_ground>(ctx, o.at, dir, f->speed());
        break;
    case motion_type::flyer:
        call<flyer_motion_move>(ctx, o.at, dir, speed);
        call<flyer_motion_drift>(ctx, o.at, dir, f->speed());
        // Skips the clearing below. A point flight keeps its movement bits in the command word
        // from frame to frame and would end after one frame if they were wiped here.
        return;
    case motion_type::projectile:
        call<projectile_motion_launch>(ctx, o.at);
        call<projectile_motion_fly>(ctx, o.at);
        break;
    case motion_type::character:
        call<character_motion_move>(ctx, o.at, dir, speed);
        call<character_motion_ground>(ctx, o.at, dir, f->speed());
        break;
    default:
        break;
    }
    // Cleared after both steps because the second one still tests the push bit. Commands therefore
    // last one frame for these types.
    const motion_record m(ctx, o.motion());
    const u32 t = m.commands();
    m.set_commands(0);
    m.set_previous_commands(t);
}

// Draw pass step: the post step of types 2 to 5.
GUEST_FUNCTION(0x80029964, motion_post_step, (game_object o) -> void) {
    charge(ctx, 10);
    switch (motion_type_of(o)) {
    case motion_type::walker: call<walker_motion_settle>(ctx, o.at); break;
    case motion_type::flyer: call<flyer_motion_settle>(ctx, o.at); break;
    case motion_type::projectile: call<projectile_motion_land>(ctx, o.at); break;
    case motion_type::character: call<character_motion_settle>(ctx, o.at); break;
    default: break;
    }
}

// Whole-unit position at the start of the movement pass.
GUEST_FUNCTION(0x8002d0c0, motion_round_position, (game_object o) -> void) {
    charge(ctx, 12);
    const motion_record m(ctx, o.motion());
    // character_motion_settle uses this position as the start of the frame's path and goes back to
    // it when the character is held at an edge.
    for (u32 i = 0; i < 3; ++i) m.set_whole_position(i, (s16)(m.fixed_position(i) >> 12));
}

// Rotation of the previous frame.
GUEST_FUNCTION(0x8002d0f0, motion_save_previous, (game_object o) -> void) {
    charge(ctx, 7);
    const motion_record m(ctx, o.motion());
    m.set_previous_angle_xy(m.angle_xy());
    m.set_previous_angle_z((u16)m.angle(2));
}

// Moves an object to a whole-unit position; an unchanged whole part keeps
// its fraction. With reset the object also stops.
GUEST_FUNCTION(0x8002d10c, object_set_position, (game_object o, long_vector p, u32 reset) -> void) {
    charge(ctx, 40);
    // The object's own position is set even when there is no motion record to keep in step.
    for (u32 i = 0; i < 3; ++i) o.set_position(i, p.v(i));
    if (o.motion() == 0) {
        // Low memory holds the firmware's tables: never write a record there.
        log_printf("object_set_position: object %08x has no motion record\n", o.at);
        return;
    }
    const motion_record m(ctx, o.motion());
    // Keeping the fraction lets slow movement add up, since the settle steps pass positions
    // through here regularly. With 10.75 stored, a request for 10 changes nothing and a request
    // for 11 stores exactly 11.
    for (u32 i = 0; i < 3; ++i)
        if (p.v(i) != (m.fixed_position(i) >> 12)) m.set_fixed_position(i, (s32)((u32)p.v(i) << 12));
    if (reset == 0) return;
    // The start-of-pass position moves along, so the jump is not taken for a path travelled this
    // frame.
    for (u32 i = 0; i < 3; ++i) m.set_whole_position(i, (s16)p.v(i));
    motion_stop(m, motion_type_of(o));
}

// Gives an object of type 2, 3 or 5 an outside velocity, applied by its next
// move step; a running push is replaced only with mode 1.
GUEST_FUNCTION(0x8002d214, object_push, (game_object o, s32 x, s32 y, s32 z, u32 lock_word, s32 mode) -> u32) {
    const s32 v[3] = {x, y, z};
    const u8 lock = (u8)lock_word;
    charge(ctx, 25);
    if (o.has_flags_d(flags_d_bits::push_immune)) return 0;
    const u32 type = motion_type_of(o);
    // Other types have no push slot: such a push is refused.
    if (type != motion_type::walker && type != motion_type::flyer && type != motion_type::character) return 0;
    if (o.motion() == 0) return 0;
    const motion_record m(ctx, o.motion());
    // A push is still running while its lock is nonzero. Unless mode is 1 the new one is refused
    // with 0, and the caller can tell it had no effect.
    if (mode != 1 && m.push_lock() != 0) return 0;
    for (u32 i = 0; i < 3; ++i) m.set_push_velocity(i, v[i]);
    // The bit is added to the word, so commands already given this frame stay. The velocity is
    // replaced, not summed, and waits for the type's second move step to turn it into momentum.
    m.set_commands(m.commands() | motion_cmd::push);
    m.set_push_lock(lock);
    return 1;
}

void motion_place(guest_context& ctx, const game_object& o, const motion_record& m, u32 position, bool stop) {
    call<object_set_position>(ctx, o.at, position, stop ? 1 : 0);
    if (!stop) return;
    // An arc jump stores a gravity of its own in the record, so a stopping placement must put the
    // default back.
    m.set_gravity(default_gravity);
    for (u32 i = 0; i < 3; ++i) m.set_push_velocity(i, 0);
    m.set_push_lock(0);
}

s32 motion_slope_speed(guest_context& ctx, u32 ground, const long_vector& dir, const long_vector& scratch,
                       const guest_array<s32>& table, s32 speed) {
    const ground_record g(ctx, ground);
    const s32 nx = g.normal(0), ny = g.normal(1), nz = g.normal(2);
    // Normals are 4096 long and point up with negative y, so -4096 is level ground. The range
    // covers slopes from about 20 to just under 45 degrees. A dot product of zero or more means
    // moving across or down the slope, which costs no speed.
    if (ny < -3848 || ny >= -2896 || dir.x() * nx + dir.z() * nz >= 0) return speed;
    scratch.set_x(nx);
    scratch.set_y(0);
    scratch.set_z(nz);
    call<vector_normalize>(ctx, scratch.at, scratch.at);
    // How directly the movement climbs: 4096 is straight uphill, 0 is along the slope.
    const s32 u = clamp(-((dir.x() * scratch.x() + dir.z() * scratch.z()) >> 12), 0, 4096);
    // Steepness becomes a table index and an 8-bit fraction. The steepest case, ny = -2897, gives
    // 952, index 3 and fraction 184, and reads entry 4 as well, so the table needs five entries.
    const s32 t = clamp(ny + 3849, 0, 953);
    const s32 i = t >> 8, fr = t - 256 * i;
    const s32 b0 = table(ctx, (u32)i), b1 = table(ctx, (u32)i + 1);
    // The interpolated loss is in 1/256 of the speed. Entries 64 and 128 with fraction 128 give
    // 96; straight uphill at speed 40 that leaves (160 * 40) >> 8 = 25.
    const s32 p = ((((b1 - b0) * fr) >> 8) + b0) * u >> 12;
    return ((256 - p) * speed) >> 8;
}

// The angles buffer is written only when aiming at a point; a commanded heading is returned
// directly, wrapped to 0..4095.
s32 motion_turn_target(guest_context& ctx, const game_object& o, const motion_record& m, u32 commands, u32 angles) {
    if (commands & motion_cmd::turn_to_heading) return m.aim_heading() & 0xfff;
    call<angles_toward_point>(ctx, o.position_address(), m.aim_address(0), angles, 0);
    return short_vector(ctx, angles).y();
}

// Character step A: the commanded direction (world space, length 4096) and
// speed of this frame, after placement, turning and jumps.
GUEST_FUNCTION(0x8002bc74, character_motion_move, (game_object o, long_vector dir, u32 speed_out) -> void) {
    charge(ctx, 60);
    for (u32 i = 0; i < 3; ++i) dir.set_v(i, 0);
    guest_write32(ctx, speed_out, 0);
    const motion_record m(ctx, o.motion());
    const motion_params prm(ctx, m.params());
    u32 c = m.commands();
    if (c == 0 || o.has_flags_c(flags_c_bits::ignores_commands)) return;
    guest_frame_of<two_vectors_frame<8>> f(ctx);
    const long_vector tmp = f->first();
    const short_vector angles = f->angles();
    if (c & (motion_cmd::place | motion_cmd::place_and_stop)) {
        for (u32 i = 0; i < 3; ++i) tmp.set_v(i, m.target(i));
        motion_place(ctx, o, m, tmp.at, (c & motion_cmd::place_and_stop) != 0);
        // Only the local copy loses these bits; motion_step later stores the whole word as the
        // previous commands.
        c &= ~0x20f8u;
    }
    bool rebuild = (c & motion_cmd::rebuild) != 0;
    if (c & (motion_cmd::turn_to_heading | motion_cmd::turn_to_aim)) {
        const s32 target = motion_turn_target(ctx, o, m, c, angles.at);
        const s32 d = (s32)call<angle_difference>(ctx, target, m.yaw());
        const s32 rate = d < 0 ? -m.turn_rate() : m.turn_rate();
        m.set_yaw((s16)call<angle_step_toward>(ctx, m.yaw(), target, rate));
        rebuild = true;
    }
    if (rebuild) {
        angles.set_x(m.angle(0));
        // The alternate yaw goes into the matrix while the record keeps its real yaw. The movement
        // direction below is rotated by that matrix, so it follows the alternate yaw too.
        angles.set_y((c & motion_cmd::alternate_yaw) ? m.alternate_yaw() : m.yaw());
        angles.set_z(m.angle(2));
        call<rotation_from_angles>(ctx, angles.at, o.placement().at);
    }
    // Jumps need ground contact. An arc jump overwrites the whole ballistic velocity and the
    // gravity, which stays changed until a landing or stopping placement restores the default; a
    // plain jump just adds upward speed, negative in y.
    if (!o.has_flags_c(flags_c_bits::airborne)) {
        if (c & motion_cmd::arc_jump)
            call<motion_arc_to_point>(ctx, o.position_address(), m.aim_address(0), (s32)prm.arc_angle(), (s32)prm.arc_speed(),
                                      m.ballistic_address(0), m.gravity_address());
        else if (c & motion_cmd::jump)
            m.set_ballistic_y(m.ballistic_y() - prm.jump_speed());
    }
    const s32 k = (c & motion_cmd::scale_speed) ? (prm.scale_factor() * m.speed_scale()) >> 12 : m.speed_scale();
    // The push bit is left for the ground step. Turns and jumps above have already taken effect,
    // but no movement speed is produced.
    if ((c & motion_cmd::push) || m.push_lock() != 0) return;
    s32 speed = 0;
    if (climbing(o)) {
        const s16 v = (s16)((prm.climb_speed() * k) >> 12);
        s16 side = 0, vertical = 0;
        if (c & motion_cmd::climb_up) {
            vertical = (s16)-v;
            dir.set_y(vertical);
        } else if (c & motion_cmd::climb_down) {
            vertical = v;
            dir.set_y(vertical);
        } else if (c & motion_cmd::climb_left) {
            side = (s16)-v;
            dir.set_x(side);
        } else if (c & motion_cmd::climb_right) {
            side = v;
            dir.set_x(side);
        }
        speed = side + vertical;
    } else {
        // Forward and backward speeds are scaled by k here, while the side speed is used as it
        // stands in the parameters.
        s16 fw = 0, s = 0;
        if (c & motion_cmd::forward) {
            fw = (s16)((prm.forward_speed() * k) >> 12);
            dir.set_z(fw);
        } else if (c & motion_cmd::backward) {
            fw = (s16)((prm.backward_speed() * k) >> 12);
            dir.set_z(-fw);
        }
        if (c & motion_cmd::left) {
            s = prm.side_speed();
            dir.set_x(-s);
        } else if (c & motion_cmd::right) {
            s = prm.side_speed();
            dir.set_x(s);
        }
        // Diagonal speed is the length of both parts: 30 sideways and 40 forward give 50.
        speed = (s > 0 && fw > 0) ? (s32)call<fixed_sqrt>(ctx, s * s + fw * fw) : s + fw;
    }
    guest_write32(ctx, speed_out, (u32)speed);
    // The speed has been written out separately, so normalising loses nothing. After the rotation
    // dir holds a pure world direction.
    call<vector_normalize>(ctx, dir.at, dir.at);
    call<matrix_apply_long>(ctx, o.placement().at, dir.at, dir.at);
}

void motion_ground_step(guest_context& ctx, const game_object& o, const long_vector& dir, s32 speed,
                        const long_vector& v, const ground_step_rules& rules) {
    const motion_record m(ctx, o.motion());
    const motion_params prm(ctx, m.params());
    const bool climb = rules.climbing;
    // The slope matters only with ground underfoot. The vector v is scratch space here and is
    // filled again for the friction below.
    if (o.ground() != 0 && !o.has_flags_c(flags_c_bits::airborne) && !climb) {
        speed = motion_slope_speed(ctx, o.ground(), dir, v, rules.slope_table, speed);
    }
    const s32 a = prm.acceleration();
    if (speed > 0) {
        for (u32 i = 0; i < 3; ++i) m.set_move_direction(i, (s16)dir.v(i));
        m.set_speed(m.speed() + clamp(speed - m.speed(), -a, a));
    } else if (m.speed() >= 1) {
        // Without drive, a speed above the normal forward speed is handed over to momentum in one
        // go and braked by friction from then on. It is added to the position in this same frame,
        // so no travel is lost. Lower speeds run down by the acceleration.
        if (prm.forward_speed() < m.speed() && !climb) {
            for (u32 i = 0; i < 3; ++i) m.set_momentum(i, m.momentum(i) + m.move_direction(i) * m.speed());
            m.set_speed(0);
        } else {
            const s32 s = m.speed() - a;
            m.set_speed(s < 0 ? 0 : s);
        }
    }
    // The push bit needs no clearing here, as motion_step wipes the whole word after this step.
    if ((m.commands() & motion_cmd::push) && !o.has_flags_d(flags_d_bits::push_immune) && !climb) {
        for (u32 i = 0; i < 3; ++i) {
            m.set_momentum(i, m.momentum(i) + rules.push_scale * (m.push_velocity(i) >> 12));
            m.set_push_velocity(i, 0);
        }
    } else if (m.push_lock() != 0) {
        m.set_push_lock((u8)(m.push_lock() - 1));
    }
    for (u32 i = 0; i < 3; ++i) {
        s32 p = m.fixed_position(i);
        if (m.speed() > 0) p += m.move_direction(i) * m.speed();
        // A climber moves by its commanded speed alone.
        if (!climb) p += m.momentum(i) + m.ballistic(i);
        m.set_fixed_position(i, p);
        o.set_position(i, p >> 12);
    }
    // Clearing the ballistic velocity keeps an old fall from resuming when the climb ends. The
    // return also skips friction and gravity, so stored momentum stays as it was.
    if (climb) {
        for (u32 i = 0; i < 3; ++i) m.set_ballistic(i, 0);
        return;
    }
    // Dropping 8 of the 12 fraction bits leaves 1/16 units, which keeps the squares small. The
    // final shift by 4 undoes this, because the normalised vector brings a factor of 4096.
    for (u32 i = 0; i < 3; ++i) v.set_v(i, m.momentum(i) >> 8);
    s32 len = (s32)call<fixed_sqrt>(ctx, v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    call<vector_normalize>(ctx, v.at, v.at);
    if (len > 0) {
        const s32 drop = o.has_flags_c(flags_c_bits::airborne) ? rules.drop_in_air : rules.drop_on_ground;
        len = len - drop < 0 ? 0 : len - drop;
        for (u32 i = 0; i < 3; ++i) m.set_momentum(i, (v.v(i) * len) >> 4);
    } else {
        for (u32 i = 0; i < 3; ++i) m.set_momentum(i, 0);
    }
    if (!o.has_flags_c(flags_c_bits::no_gravity) && m.ballistic_y() <= ground_terminal_fall_speed)
        m.set_ballistic_y(m.ballistic_y() + m.gravity());
}

// Character step B: the ground step with slope table B, push scale params
// +24, momentum dropping by 160 a frame, and climbing.
GUEST_FUNCTION(0x8002c12c, character_motion_ground, (game_object o, long_vector dir, s32 speed) -> void) {
    charge(ctx, 90);
    const motion_params prm(ctx, motion_record(ctx, o.motion()).params());
    guest_frame_of<two_vectors_frame<0>> f(ctx);
    // A drop of 160 sixteenths is 10 units per frame, so a momentum of 20 units is down to 10
    // after one frame.
    motion_ground_step(ctx, o, dir, speed, f->first(), {slope_table_b, prm.push_scale(), 160, 160, climbing(o)});
}

// Character post step: ground following, edges, landing, falls and
// damaging ground.
GUEST_FUNCTION(0x8002c704, character_motion_settle, (game_object o) -> void) {
    charge(ctx, 120);
    if (o.has_flags_c(flags_c_bits::no_post_step)) return;
    const motion_record m(ctx, o.motion());
    guest_frame_of<two_vectors_frame<8>> f(ctx);
    const long_vector p = f->first(), probe = f->second();
    // All corrections are made on this copy, which object_set_position applies at the very end.
    for (u32 i = 0; i < 3; ++i) p.set_v(i, o.position(i));
    // Saved before the ground following can change p. If y has grown afterwards, the character was
    // pushed down, which is how a ceiling is recognised below.
    const s32 y0 = p.y();
    const u32 r = call<object_ground_follow>(ctx, o.at, p.at, m.whole_position_address(0), m.ballistic_address(0));
    if (o.has_flags_c(flags_c_bits::no_replacement)) return;
    o.set_flags_d(o.flags_d() & ~(flags_d_bits::hazard_contact | flags_d_bits::lethal_contact));
    const ground_record g(ctx, o.ground());
    const bool climb = climbing(o);
    const character_record ch(ctx, o.character());
    const bool carried = o.mount() != 0 && mount_record(ctx, o.mount()).carrier() != 0;
    bool hold = false;
    // A character without its record has no events to test; the edge check
    // then runs on the object's flags alone.
    const u32 events = o.character() != 0 ? ch.events() : 0;
    const s32 countdown = o.character() != 0 ? ch.countdown() : 0;
    // After a landing the fall speed is zero and the ground step adds one gravity step, so a value
    // up to the gravity means the character was not already falling.
    if (!o.has_flags_c(flags_c_bits::airborne | flags_c_bits::brake | flags_c_bits::motion_no_edge) &&
        !o.has_flags_a(flags_a_bits::is_new) && (events & (character_event::edge_safe | character_event::crouching)) == 0 &&
        !climb && !carried && m.ballistic_y() <= m.gravity() && countdown == 0) {
        // A floor 500 or more units below counts as an edge: with the character at y 1000, a floor
        // at 1500 holds it and one at 1499 does not.
        hold = g.floor_ref() == 0 || (g.floor_flags() & floor_bits::no_footing) != 0 || g.point_y() - 500 >= p.y() ||
               (r & (ground_contact::footing_left | ground_contact::footing_left_b)) != 0;
        // Second look for lost footing: the ground normal's horizontal part points downhill, and a
        // part of 1024 moves the probe 100 units that way. A floor less than 500 below that point
        // means the ground goes on, so the character may continue.
        if (hold && (r & ground_contact::footing_left)) {
            probe.set_x(o.position_x() + ((g.normal(0) * 25) >> 8));
            probe.set_y(o.position_y());
            probe.set_z(o.position_z() + ((g.normal(2) * 25) >> 8));
            const u32 q = call<floor_under_point_find>(ctx, 0, probe.at);
            if (q != 0 && ground_record(ctx, q).point_y() - 500 < p.y()) hold = false;
        }
        if (hold) {
            const entity_record e(ctx, o.entity());
            if (e.type() == 0 && call<edge_climb_down_test>(ctx, p.at, o.at) == 1) {
                call<character_request_action>(ctx, o.at, weapon_inventory(ctx).current_weapon() == (s32)no_weapon ? 40 : 42);
                if (o.character() != 0) {
                    // The climb normal is treated as a point seen from the origin, which turns it
                    // into angles. The yaw becomes the heading that a turn_to_heading command
                    // steers to.
                    call<angles_toward_point>(ctx, zero_vector, ch.climb_normal_address(0),
                                              ch.turn_target_address(0), 0);
                    m.set_aim_heading(ch.turn_target(1));
                }
            } else {
                call<character_request_action>(ctx, o.at, 16);
                o.set_flags_c(o.flags_c() | flags_c_bits::edge_held);
            }
            // Back to where the pass began. Because hold is set, the final placement also stops
            // the character.
            for (u32 i = 0; i < 3; ++i) p.set_v(i, m.whole_position(i));
        }
    }
    if (o.collision_body() != 0) {
        const collision_body b(ctx, o.collision_body());
        if (r & ground_contact::footing_left) {
            b.set_correction_xy(0);
            b.set_correction(2, 0);
        }
        // Adds the vertical shift that the final placement will cause, except on the landing
        // frame. That frame is recognised by the airborne flag still being set, so this must run
        // before the landing code clears it.
        if (!((r & ground_contact::standing) && o.has_flags_c(flags_c_bits::airborne)))
            b.set_correction(1, (s16)(b.correction(1) + (s16)p.y() - (m.fixed_position(1) >> 12)));
    }
    s32 vy = m.ballistic_y();
    if (r & ground_contact::standing) {
        if ((o.flags_c() & (flags_c_bits::bounces | flags_c_bits::airborne)) ==
            (flags_c_bits::bounces | flags_c_bits::airborne)) {
            if (vy >= 0) {
                m.set_gravity(default_gravity);
                // The bounce returns 13/16 of the fall speed, at most 208 units per frame, and
                // ends below 78. A fall at 128 units rebounds at 104; one at 80 would give 65 and
                // comes to rest.
                vy = -13 * (vy >> 4);
                if (vy < -0xd0000) vy = -0xd0000;
                if (vy > -0x4e000) vy = 0;  // |v| below 0x4e000 (v is never positive here)
                m.set_ballistic_y(vy);
            }
            o.set_flags_c(o.flags_c() & ~flags_c_bits::airborne);
        } else {
            // Hard landing is decided afresh on each standing step, so it lasts until the next
            // one. It takes a fall faster than 117 units per frame by a character that does not
            // bounce.
            u32 fc = o.flags_c() & ~flags_c_bits::hard_landing;
            if ((fc & (flags_c_bits::airborne | flags_c_bits::bounces)) == flags_c_bits::airborne && vy > 0x75000)
                fc |= flags_c_bits::hard_landing;
            o.set_flags_c(fc & ~flags_c_bits::airborne);
            for (u32 i = 0; i < 3; ++i) m.set_ballistic(i, 0);
            m.set_gravity(default_gravity);
        }
    } else if (o.has_flags_c(flags_c_bits::airborne) && vy < 0 && y0 < p.y()) {
        m.set_ballistic_y(0);  // a ceiling
    } else if (!hold) {
        // Neither standing nor held means falling. The fatal case needs a fall speed beyond the
        // terminal limit, and a floor that is not too deadly spares the character if it is at most
        // 2000 units below.
        o.set_flags_c(o.flags_c() | flags_c_bits::airborne);
        if (!o.has_flags_d(flags_d_bits::no_fall_death) && vy > ground_terminal_fall_speed && g.floor_ref() != floor_ref_object) {
            const bool spared = g.floor_ref() != 0 && (g.floor_flags() & floor_bits::deadly_drop) == 0 &&
                                g.point_y() - p.y() < 2001;
            if (!spared && !o.has_flags_d(flags_d_bits::no_fall_death_b) && !(r & ground_contact::spared))
                call<character_kill>(ctx, o.at, 2);
        }
    }
    const bool harmful_carrier =
        carried && (game_object(ctx, mount_record(ctx, o.mount()).carrier()).object_flags() & object_flags::harmful) != 0;
    if (o.has_flags_d(flags_d_bits::damaging_ground) || harmful_carrier) {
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
    // A climber keeps the position from its ground step. For the others this commits p, and a hold
    // clears speed, momentum and ballistic velocity as well.
    if (!climb) call<object_set_position>(ctx, o.at, p.at, hold ? 1 : 0);
}

// Launch velocity and gravity of an arc from a to b at an elevation angle
// and a horizontal speed h.
GUEST_FUNCTION(0x8002cd98, motion_arc_to_point,
               (long_vector a, long_vector b, u32 angle_word, u32 speed_word, long_vector out, u32 gravity_out) -> void) {
    const s32 angle = (s16)angle_word, h = (s16)speed_word;
    charge(ctx, 80);
    // Y grows downward, so dy is negative when b is higher than a. The distance d covers the
    // horizontal part alone and must not be zero, as it divides below.
    const s32 dx = b.x() - a.x(), dz = b.z() - a.z(), dy = b.y() - a.y();
    const s32 d = (s32)call<fixed_sqrt>(ctx, dx * dx + dz * dz);
    const u32 sc = sine_cosine_table(ctx, (u32)angle & 0xfff);
    const s32 sine = (s16)(sc & 0xffff), cosine = (s16)(sc >> 16);
    // The tangent of the elevation with 12 fraction bits, so h * t is the upward launch speed in
    // position scale. An angle with a zero cosine ends in the logged break.
    const s32 t = divide(ctx, sine << 12, cosine, motion_arc_to_point::address);
    const s32 vy = -(h * t);
    // The flight takes d / h frames. q is the height change over that time without gravity, and
    // rest is what gravity has to make up, in 1/256 units.
    const s32 q = divide(ctx, vy * d, h, motion_arc_to_point::address);
    const s32 rest = (dy << 8) - (q >> 4);
    // Solves rest = g * T * T / 2 with T = d / h; the shifts by 6 and 11 supply the factor 2 and
    // the change of scale. For h = 64, d = 1024, level, at 45 degrees: rest is 1024 units, T is 16
    // and g comes out as 32768, or 8 units per frame squared.
    const s32 g = (s32)((u32)divide(ctx, ((h * h) >> 6) * rest, d * d, motion_arc_to_point::address) << 11);
    guest_frame_of<vector_frame> f(ctx);
    const long_vector u = f->vector();
    u.set_x(dx);
    u.set_y(0);
    u.set_z(dz);
    call<vector_normalize>(ctx, u.at, u.at);
    // The unit direction is 4096 long, so multiplying by h gives a velocity with 12 fraction bits,
    // matching vy.
    out.set_x(u.x() * h);
    out.set_y(vy);
    out.set_z(u.z() * h);
    guest_write32(ctx, gravity_out, (u32)g);
}

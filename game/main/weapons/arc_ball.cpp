// The arc gun's ball of lightning: a launch from a point along a direction
// with a look-ahead for what it will strike, one frame of flight along three
// rails, the choice of the next target after a hit, and the bounce direction.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/motion_record.h"
#include "game/records/value_animator.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 look_ahead_options = 256, look_ahead_include = 64;  // object bodies the ball strikes
constexpr u32 flight_kinds = 72;
// At full speed the ball covers 22 * 316 = 6952 units, just inside the 7000 units that
// arc_ball_launch looks ahead.
constexpr s32 flight_frames = 22, frame_distance = 316;
// Scores compare with squared distances, and lower wins: 12250000 is 3500 squared and 49000000 is
// 7000 squared. The hidden score is one less than the walled one, so a candidate behind another
// object still beats one behind a wall.
constexpr s32 penalty_score = 12250000, hidden_score = 48999999, walled_score = 49000000;
constexpr s32 no_score = 0x7fffffff;
constexpr s32 lead_frames = 8;
constexpr u32 chain_walk_most = 4096;  // objects; the walk of a list that lost the object just hit ends here
constexpr u8 may_be_target = 0x2;      // object flags byte
constexpr u32 not_a_target = 0x20;     // flags C

struct launch_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, reference, 16);
    GUEST_SUBRECORD(long_vector, wide_direction, 28);
    using guest_record::guest_record;
};
struct reflect_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(long_vector, cross, 16);
    GUEST_SUBRECORD(long_vector, wide_normal, 28);
    GUEST_SUBRECORD(gte_matrix, transpose, 40);
    using guest_record::guest_record;
};
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 2 * short_vector::record_size;
    GUEST_SUBRECORD(long_vector, wide, 16);
    GUEST_SUBRECORD(short_vector, aim, 28);
    GUEST_SUBRECORD(short_vector, probe, 36);
    using guest_record::guest_record;
};

// Copies x, y and z only; the fourth halfword of the 8-byte target keeps its old value.
void copy(const short_vector& to, const short_vector& from) {
    for (u32 i = 0; i < 3; ++i) to.set_v(i, from.v(i));
}
void widen(const long_vector& to, const short_vector& from) {
    for (u32 i = 0; i < 3; ++i) to.set_v(i, from.v(i));
}
// A zero slot means that no mesh exists for that bolt, so it is skipped. The meshes are only
// hidden, not released.
void hide_ball_bolts(guest_context& ctx, const arc_gun_block& b) {
    for (u32 k = 0; k < arc_ball_bolt_count; ++k) {
        if (b.ball_bolt(k) == 0) continue;
        const mesh_instance m(ctx, b.ball_bolt(k));
        m.set_flags(m.flags() | mesh_instance_bits::hidden);
    }
}
// Advances the game's shared seed and returns bits 16 to 30, a value from 0 to 32767. Each call
// changes what later users of the seed draw, so the number and order of calls matter.
u32 random_value(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

}  // namespace

// Starts one straight leg of flight from s along d, where 4096 stands for 1.0. It casts ahead
// first, to learn how many frames the leg lasts and which way to bounce at its end, then sets the
// three rails for the first frame. The same routine serves the muzzle shot, a bounce and a chain
// to another target.
GUEST_FUNCTION(0x80076cdc, arc_ball_launch, (arc_gun_block b, arc_ball_state g, short_vector s, short_vector d) -> void) {
    charge(ctx, 120);
    const u32 me = current_object(ctx);
    // The arguments can be views into g itself: arc_ball_chain may hand on g.next() as s, and a
    // bounce passes g.impact() and g.bounce(). Position and velocity are therefore taken before
    // those fields are overwritten. With d = 4096 the velocity is 316 units a frame and the
    // look-ahead ends 7000 units away.
    for (u32 i = 0; i < 3; ++i) {
        g.current().set_v(i, s.v(i));
        g.velocity().set_v(i, (s16)(d.v(i) * 79 >> 10));
        g.next().set_v(i, (s16)(s.v(i) + (d.v(i) * 875 >> 9)));
    }
    // Only a shot from the muzzle starts its look-ahead 200 units further back (4096 * 25 >> 9),
    // which takes in bodies and walls right at the muzzle. A bounce or chain runs with ball_flying
    // still set and starts exactly at s.
    const bool from_muzzle = !(b.flags() & arc_gun_bits::ball_flying);
    if (from_muzzle)
        for (u32 i = 0; i < 3; ++i) g.current().set_v(i, (s16)(g.current().v(i) - (d.v(i) * 25 >> 9)));

    guest_frame_of<launch_frame> frame(ctx);
    const long_vector r = frame->reference();
    const collision_result hit = common_collision_result(ctx);
    bool found = false;
    if (call<ray_cast_objects>(ctx, g.current().at, g.next().at, look_ahead_options, look_ahead_include, 0u, me,
                               hit.at) != 0) {
        // Pulling the end point in to the object makes the world query below cover only the
        // stretch before it, so a wall replaces the object only when it is nearer.
        for (u32 i = 0; i < 3; ++i) g.next().set_v(i, hit.point(i));
        // The reference must not be parallel to the normal, since direction_reflect builds its
        // axes from both. Objects use the up vector, walls an edge of the triangle that was hit.
        for (u32 i = 0; i < 3; ++i) r.set_v(i, guest_read32(ctx, target_up_vector + 4 * i));
        found = true;
    }
    if (call<world_query>(ctx, g.current(), g.next(), 0u, shot_world_exclude, 0u, me, hit) != 0) {
        for (u32 i = 0; i < 3; ++i) g.next().set_v(i, hit.point(i));
        const world_mesh mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
        const short_vector vi(ctx, mesh.vertices() + 8 * hit.vertex(0)), vj(ctx, mesh.vertices() + 8 * hit.vertex(1));
        for (u32 i = 0; i < 3; ++i) r.set_v(i, vi.v(i) - vj.v(i));
        found = true;
    }
    // Undoes the 200-unit pull-back, so that the frame count below is measured from the real
    // starting point.
    if (from_muzzle) copy(g.current(), s);

    if (found) {
        b.set_flags(b.flags() | arc_gun_bits::ball_target);
        copy(g.impact(), g.next());
        s32 sum = 0;
        for (u32 i = 0; i < 3; ++i) {
            const s32 dd = (s16)(g.current().v(i) - g.impact().v(i));
            sum += dd * dd;
        }
        // Whole frames to the impact, rounded down: 3160 units give 10. Under 316 units the result
        // is 0, and the ball arrives on its first frame of flight.
        g.set_countdown((s32)call<fixed_sqrt>(ctx, sum) / frame_distance);
        // The normal of the last hit found, as the shared result holds it.
        call<direction_reflect>(ctx, g.impact(), d, g.bounce(), short_vector(ctx, hit.normal_address(0)), r);
    } else {
        g.set_countdown(flight_frames);
        b.set_flags(b.flags() & ~arc_gun_bits::ball_target);
    }
    // Until here next held the end of the look-ahead, already saved in impact; from now on it is
    // the point one frame ahead.
    for (u32 i = 0; i < 3; ++i) g.next().set_v(i, (s16)(g.current().v(i) + g.velocity().v(i)));

    const long_vector wide = frame->wide_direction();
    widen(wide, d);
    const gte_matrix x = arc_scratch_matrix(ctx);
    // Has to follow direction_reflect, which uses the same scratch matrix. The first column
    // supplies the sideways axis for the outer rails.
    call<matrix_look_at>(ctx, x, wide, long_vector(ctx, target_up_vector));
    const short_vector o = arc_scratch_vector(ctx);
    // A column entry of 4096 gives 100 units, so the side rails run 100 units either side of the
    // centre. The scratch vector may be d itself, as it is when arc_ball_chain calls, so d has to
    // be read before this write.
    for (u32 i = 0; i < 3; ++i) o.set_v(i, (s16)(x.m(3 * i) * 25 >> 10));
    for (u32 i = 0; i < 3; ++i) {
        g.next_left().set_v(i, (s16)(g.next().v(i) - o.v(i)));
        g.next_right().set_v(i, (s16)(g.next().v(i) + o.v(i)));
        g.current_left().set_v(i, (s16)(g.current().v(i) - o.v(i)));
        g.current_right().set_v(i, (s16)(g.current().v(i) + o.v(i)));
    }
}

// Mirrors d in the surface with normal n and writes the result to y. The direction is turned into
// axes made of r, their cross product and n, its part along n is negated, and it is turned back.
// With n = (0, 0, 4096) and r = (4096, 0, 0), d = (2896, 0, -2896) becomes (2896, 0, 2896).
GUEST_FUNCTION(0x80077bb0, direction_reflect,
               (short_vector p, short_vector d, short_vector y, short_vector n, long_vector r) -> void) {
    charge(ctx, 80);
    const gte_matrix x = arc_scratch_matrix(ctx);
    for (u32 i = 0; i < 3; ++i) x.set_t(i, p.v(i));
    // Normalises the caller's vector in place. The axes need unit length, because the transpose
    // below stands in for the inverse only then.
    call<vector_normalize>(ctx, r, r);
    guest_frame_of<reflect_frame> frame(ctx);
    const long_vector c = frame->cross(), wn = frame->wide_normal();
    widen(wn, n);
    call<vector_cross_product>(ctx, r, wn, c);
    for (u32 i = 0; i < 3; ++i) {
        x.set_m(3 * i, (s16)r.v(i));
        x.set_m(3 * i + 1, (s16)c.v(i));
        x.set_m(3 * i + 2, (s16)n.v(i));
    }
    const gte_matrix t = frame->transpose();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) t.set_m(3 * i + j, x.m(3 * j + i));
    call<matrix_apply_short>(ctx, t, d, y);
    y.set_z((s16)-y.z());
    call<matrix_apply_short>(ctx, x, y, y);
}

// Runs one frame: moves the bolts, tests the three rails for a body, and then either chains from
// it, moves on, bounces at the foreseen impact or ends the flight.
GUEST_FUNCTION(0x80077344, arc_ball_fly, (arc_gun_block b, arc_ball_state g) -> void) {
    charge(ctx, 120);
    // Counted down before the test below, so a countdown of 10 moves the ball on in nine frames
    // and arrives in the tenth. As next already starts one step ahead, it then stands ten steps,
    // or 3160 units, from the start.
    g.set_countdown(g.countdown() - 1);
    for (u32 k = 0; k < arc_ball_bolt_count; ++k)
        if (b.ball_bolt(k) != 0) call<arc_bolt_advance>(ctx, mesh_instance(ctx, b.ball_bolt(k)), g.next());
    if (!(status_flag_word(ctx) & status_bits::primary)) {
        if (b.light() != 0) {
            const draw_node n = point_light(ctx, b.light()).node();
            n.set_flags(n.flags() & ~point_light_disabled);
        }
        if (b.animator() != 0) {
            const value_animator v(ctx, b.animator());
            v.set_flags((u16)(v.flags() | value_animator_bits::active));
        }
        for (u32 i = 0; i < 3; ++i) {
            b.light_matrix().set_t(i, g.next().v(i));
            b.set_animator_point(i, g.next().v(i));
        }
    }

    const collision_result hit = common_collision_result(ctx);
    const u32 rails[3][2] = {{g.current().at, g.next().at},
                             {g.current_right().at, g.next_right().at},
                             {g.current_left().at, g.next_left().at}};
    bool struck = false;
    // The centre rail goes first and the first hit ends the loop, so the shared result still
    // describes that hit. Passing last_hit keeps the ball from striking again the object it is
    // just leaving.
    for (const auto& rail : rails) {
        if (call<ray_cast_objects>(ctx, rail[0], rail[1], flight_kinds, 0u, 0u, g.last_hit(), hit.at) != 0) {
            struck = true;
            break;
        }
    }
    if (struck) {
        const u32 target = hit.object();
        for (u32 i = 0; i < 3; ++i) g.hit_point().set_v(i, hit.point(i));
        call<weapon_hit_apply>(ctx, game_object(ctx, target), short_vector(ctx, hit.at), (u32)arc_weapon, 1u);
        call<particle_group_create>(ctx, particle_template(ctx, arc_impact_template), 0u, hit.at);
        // Must come before last_hit is replaced. After striking A and then B, previous_hit is A,
        // which arc_ball_chain marks down so that the ball tends not to jump straight back.
        g.set_previous_hit(g.last_hit());
        copy(g.next(), g.hit_point());
        g.set_charge(g.charge() - 1);
        g.set_last_hit(target);
        // Charge counts the legs still allowed after a hit, and bounces draw on it too. Starting
        // at 2, the ball can strike three times: the first two hits chain on, and the third takes
        // the charge to -1 and ends the flight.
        if (g.charge() == -1) {
            b.set_flags(b.flags() & ~arc_gun_bits::ball_flying);
            hide_ball_bolts(ctx, b);
        } else {
            call<arc_ball_chain>(ctx, b, g, g.next());
        }
        return;
    }
    if (g.countdown() > 0) {
        // The current points take over the next ones before those advance, so consecutive frames
        // test adjoining segments and leave no gap.
        copy(g.current(), g.next());
        copy(g.current_right(), g.next_right());
        copy(g.current_left(), g.next_left());
        for (u32 i = 0; i < 3; ++i) {
            g.next().set_v(i, (s16)(g.next().v(i) + g.velocity().v(i)));
            g.next_right().set_v(i, (s16)(g.next_right().v(i) + g.velocity().v(i)));
            g.next_left().set_v(i, (s16)(g.next_left().v(i) + g.velocity().v(i)));
        }
        return;
    }
    // The countdown has run out with no body struck. If the look-ahead had found something, the
    // ball has reached that point and may bounce; otherwise it simply ends.
    if (b.flags() & arc_gun_bits::ball_target) {
        call<arc_spark_spawn>(ctx, g.next());
        guest_frame_of<point_frame> frame(ctx);
        widen(frame->wide(), g.next());
        call<sound_play>(ctx, arc_strike_sound, 0u, frame->wide().at, 0u, 0);
        const s32 left = g.charge();
        g.set_charge(left - 1);
        if (left != 0) {
            // Clearing both lets the new leg strike any object, including the one just left.
            g.set_last_hit(0);
            g.set_previous_hit(0);
            call<arc_ball_launch>(ctx, b, g, g.impact(), g.bounce());
            return;
        }
    }
    hide_ball_bolts(ctx, b);
    b.set_flags(b.flags() & ~arc_gun_bits::ball_flying);
}

// Chooses the next target after a hit at p and launches the ball towards it. Each candidate's
// score is its squared distance less a random amount, replaced by a fixed score when something
// blocks the line; the lowest score wins.
GUEST_FUNCTION(0x800777ec, arc_ball_chain, (arc_gun_block b, arc_ball_state g, short_vector p) -> void) {
    charge(ctx, 100);
    const u32 from = g.last_hit();
    const u32 me = current_object(ctx), player = player_object(ctx);
    const collision_result hit = common_collision_result(ctx);
    guest_frame_of<point_frame> frame(ctx);
    const short_vector aim = frame->aim(), q = frame->probe();
    s32 best = no_score;
    u32 walked = 0;
    // The list is circular, and the walk starts after the object just hit and stops on returning
    // to it, so that object is never a candidate.
    for (u32 x_at = game_object(ctx, from).next(); x_at != from; x_at = game_object(ctx, x_at).next()) {
        charge(ctx, 30);
        if (++walked > chain_walk_most) {
            log_printf("arc_ball_chain: the object list does not lead back to %08x; the walk ends\n", from);
            break;
        }
        const game_object x(ctx, x_at);
        if (x.collision_body() == 0 || x.has_flags_c(not_a_target) || x_at == me || x_at == player ||
            !(x.object_flags() & may_be_target) ||
            !(collision_body(ctx, x.collision_body()).summary() & sweep_reachable))
            continue;
        s32 score;
        if (x_at == g.previous_hit()) {
            score = penalty_score;
        } else {
            s32 sum = 0;
            for (u32 i = 0; i < 3; ++i) {
                const s32 dd = (s16)(p.v(i) - x.aim_point(i));
                sum += dd * dd;
            }
            score = sum;
        }
        const u32 r1 = random_value(ctx), r2 = random_value(ctx);
        // Takes off up to 16777215, about 4096 squared, so a farther target can beat a nearer one
        // and a score can turn negative. The fixed scores below are set afterwards and stay exact.
        score -= (s32)((r1 * r2) & 0xffffff);
        for (u32 i = 0; i < 3; ++i) q.set_v(i, x.aim_point(i));
        if (call<ray_cast_objects>(ctx, p.at, q.at, look_ahead_options, look_ahead_include, 0u, x_at, hit.at) != 0) {
            // Shortens the line to the blocking object, so the world query asks only about walls
            // in front of it.
            for (u32 i = 0; i < 3; ++i) q.set_v(i, hit.point(i));
            score = hidden_score;
        }
        bool taken;
        if (call<world_query>(ctx, p, q, 0u, shot_world_exclude, 0u, 0u, hit) != 0) {
            score = walled_score;
            // A walled candidate is accepted only while nothing as good has been found, so it
            // serves as a last resort.
            taken = best > walled_score;
        } else {
            taken = score < best;
        }
        if (!taken) continue;
        best = score;
        for (u32 i = 0; i < 3; ++i) aim.set_v(i, x.aim_point(i));
        if (x.motion() != 0) {
            const motion_record mo(ctx, x.motion());
            // Adds eight times the gap between the fixed-point position and the whole one. At 105
            // against 100 the aim moves 40 units ahead.
            for (u32 i = 0; i < 3; ++i)
                aim.set_v(i, (s16)(aim.v(i) + ((mo.fixed_position(i) >> 12) - mo.whole_position(i)) * lead_frames));
        }
    }
    // No candidate passed the filters, so the ball heads for a random point around the object it
    // has just struck.
    if (best == no_score) {
        for (u32 i = 0; i < 3; ++i) aim.set_v(i, game_object(ctx, from).aim_point(i));
        call<point_random_offset>(ctx, aim, aim, 200, 1600);
    }
    const short_vector e = arc_scratch_vector(ctx);
    for (u32 i = 0; i < 3; ++i) e.set_v(i, (s16)(aim.v(i) - p.v(i)));
    call<vector_normalize_short_scaled>(ctx, e, e);
    call<arc_ball_launch>(ctx, b, g, p, e);
    widen(frame->wide(), p);
    call<sound_play>(ctx, arc_strike_sound, 0u, frame->wide().at, 0u, 0);
}

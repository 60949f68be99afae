// The clinger's engagement: facing the player (state 2), the leap (3) and
// the cling (4), each way out giving the engagement slot back.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/clinger/clinger_internal.h"
#include "game/records/collision_body.h"
#include "game/records/draw_list.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/model_data.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace clinger;

namespace {

// The two ends of the leap's obstacle probe. world_query takes guest records, so the points need a
// frame in guest memory rather than host variables.
struct probe_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, from, 16);
    GUEST_SUBRECORD(short_vector, to, 16 + short_vector::record_size);
    using guest_record::guest_record;
};
// One guest point that the fitting routine both reads and overwrites, so land can take the fitted
// position back out of it.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, q, 16);
    using guest_record::guest_record;
};

// The one note serves every message below, so the first cause reported silences the others.
log_note no_landing_note;  // logged once a run

void log_once(const char* what, u32 value) {
    if (no_landing_note.first()) log_printf("clinger: %s (%08x); no landing\n", what, value);
}

// The player's first collision primitive, or 0 when the player has no body
// or the body no primitive.
collision_prim player_primitive(guest_context& ctx, const game_object& p) {
    // Each link is tested before it is followed, so a missing body yields a record at address 0.
    // Callers must test the result's address before reading through it.
    const u32 body = p.collision_body();
    const u32 prim = body != 0 ? collision_body(ctx, body).prims() : 0;
    return collision_prim(ctx, prim);
}

// The routine that fits a point to the primitive's shape, or 0 when the
// shape's class lies outside the class table or has none.
u32 fit_routine(guest_context& ctx, const collision_prim& prim) {
    // The address test has to come first, since face() reads through the primitive.
    if (prim.at == 0 || prim.face() == 0) return 0;
    const u32 kind = model_face(ctx, prim.face()).face_class();
    // The class indexes a guest table, so a value past its end must be refused before the read, or
    // unrelated memory would pass for a class record.
    if (kind >= draw_class_table.count) {
        log_once("the player's shape has no class", kind);
        return 0;
    }
    const u32 record = draw_class_table(ctx, kind);
    const u32 routine = record != 0 ? draw_class(ctx, record).segment_test() : 0;
    if (routine == 0) log_once("the player's shape class has no fitting routine", kind);
    return routine;
}

// Turns the yaw toward the player by at most 227 units a call. With a player standing 500 units
// off the heading, the steps are 227, 227 and 46.
void turn_toward(const creature& c, const game_object& p) {
    guest_context& ctx = c.ctx;
    call<angles_toward_point>(ctx, long_vector(ctx, c.o.position_address(0)), long_vector(ctx, p.position_address(0)),
                              view_work_vector(ctx), 0u);
    // The angles come back in the shared work vector, so the heading is copied out before another
    // call can overwrite it.
    const s32 h = view_work_vector(ctx).y();
    const motion_record m = c.motion();
    s32 t = call<angle_difference>(ctx, (u32)h, (u32)(s32)m.yaw());
    t = t < -turn_limit ? -turn_limit : t > turn_limit ? turn_limit : t;
    m.set_yaw((s16)(m.yaw() + t));
    m.set_commands(m.commands() | rebuild | turn);
}

// The landing: the clinger's point fitted to the player's first primitive.
bool land(const creature& c, const game_object& p) {
    guest_context& ctx = c.ctx;
    const collision_prim prim = player_primitive(ctx, p);
    const u32 routine = fit_routine(ctx, prim);
    // fit_routine has already logged a missing class or routine; only the missing primitive is
    // left to report here.
    if (routine == 0) {
        if (prim.at == 0) log_once("the player has no collision primitive", p.collision_body());
        return false;
    }
    const motion_record m = c.motion();
    guest_frame_of<point_frame> frame(ctx);
    const short_vector q = frame->q();
    for (u32 i = 0; i < 3; ++i) q.set_v(i, (s16)c.o.position(i));
    // The motion target must already hold this frame's leap position, so the caller sets it before
    // landing. q goes in as the clinger's present position and is passed again to receive the
    // fitted point.
    const u32 result = call_address(ctx, routine, prim.face(), prim.transform(), m.target_address(0), q.at, q.at, 0u, 1u);
    // Either of the two low bits counts as a fit. On a miss, neither the yaw nor the target is
    // rewritten here, and the leap carries on.
    if ((result & fit_bits) == 0) return false;
    for (u32 i = 0; i < 3; ++i) m.set_target(i, q.v(i));
    m.set_yaw((s16)heading_between(ctx, q.at, p.centre_address(0)));
    m.set_commands(m.commands() | rebuild);
    return true;
}

}  // namespace

// Turns toward the player each frame until the clinger leaps or gives up. The slot is taken on
// entry and kept through the leap and the cling.
void clinger_state_face(guest_context& ctx, const clinger_layout& l) {
    charge(ctx, 40);
    const creature c(ctx, l);
    // The entry flag is only read here and cleared last by entering(). When the floor check
    // returns 0 the state leaves before that, so the slot is not yet taken.
    if ((c.r.flags() & clinger_flags::entry) != 0) {
        if (c.floor_check() == 0) return;
        c.take_slot();
        c.set_c(c_scaled, false);
        c.r.set_timer(face_time);
        c.entering();
    }
    const game_object p(ctx, player_object(ctx));
    const s32 d2 = flat_distance_sq(p, c.o);
    turn_toward(c, p);
    // Beyond 400 units (400 * 400 = 160000) the clinger goes on turning until the timer reads 0,
    // or gives up at once past 1000. Within 400 it leaps, whatever turn is left.
    if (d2 > close_sq) {
        if (c.r.timer() == 0 || d2 > give_up_sq) {
            c.give_slot();
            c.go(patrol);
        }
    } else {
        c.go(leap);
    }
}

// Flies a ballistic arc from the recorded start, probing ahead for obstacles. It ends in a cling
// on the player, or in a drop with the slot given back.
void clinger_state_leap(guest_context& ctx, const clinger_layout& l) {
    charge(ctx, 60);
    const creature c(ctx, l);
    const clinger_record r = c.r;
    if (c.entering()) {
        // Elements 2 and 8 are the x and z of the forward axis. With 4096 as one, a full axis
        // gives 26 units a frame after the shift by 12.
        r.set_velocity(0, c.o.rotation(2) * speed);
        r.set_velocity(2, c.o.rotation(8) * speed);
        // Upward is negative y: the first step rises 32 to 47 units, and gravity takes 3 off each
        // later one. Left alone, the arc is back at its starting height after 23 to 33 frames.
        r.set_velocity_y((-(s32)(game_random_next(ctx) & 0xf) - 32) * 4096);
        c.set_c(c_moving, true);
        for (u32 i = 0; i < 3; ++i) {
            r.set_start(i, (s16)c.o.position(i));
            r.set_travelled(i, 0);
        }
        c.request(anim_hop);
    }
    {
        guest_frame_of<probe_frame> frame(ctx);
        const short_vector from = frame->from(), to = frame->to();
        for (u32 i = 0; i < 3; ++i) {
            const s16 base = (s16)(c.o.centre(i) - (i == 1 ? probe_lift : 0));
            from.set_v(i, base);
            // The shift by 11 instead of 12 probes two frames of travel: 52 units ahead for a step
            // of 26.
            to.set_v(i, (s16)(base + (r.velocity(i) >> 11)));
        }
        // There is no return after a hit; the move below still runs for this frame, and the state
        // test after it then skips the landing.
        if (call<world_query>(ctx, from, to, 0u, sight_exclude, 1u, 0u, common_collision_result(ctx)) != 0) {
            c.give_slot();
            c.go(drop);
        }
    }
    const motion_record m = c.motion();
    for (u32 i = 0; i < 3; ++i) r.set_travelled(i, r.travelled(i) + r.velocity(i));
    r.set_velocity_y(r.velocity_y() + gravity);
    // The position is rebuilt from the start and the full-precision sum, so the fractions lost in
    // the shift do not build up over the flight.
    for (u32 i = 0; i < 3; ++i) m.set_target(i, (s16)(r.start(i) + (r.travelled(i) >> 12)));
    m.set_commands(m.commands() | place);
    if (r.state() != leap) return;
    const game_object p(ctx, player_object(ctx));
    const s32 dx = (s16)(p.position_x() - c.o.position_x()), dz = (s16)(p.position_z() - c.o.position_z());
    const s32 dy = (s32)(u16)p.position_y() - (s32)(u16)c.o.position_y();
    // land comes last because it changes the target and yaw. It is tried only when the player's y
    // exceeds the clinger's by 104 to 309 and the flat distance is under 100.
    if (dy >= land_low && dy <= land_high && dx * dx + dz * dz < bite_range_sq && land(c, p)) {
        c.go(cling);
        return;
    }
    if (r.travelled_y() >= 0) {
        c.give_slot();
        c.go(drop);
    }
}

// Holds the clinger at a fixed point of the player's primitive while the timer runs, biting at
// random and swelling.
void clinger_state_cling(guest_context& ctx, const clinger_layout& l) {
    charge(ctx, 80);
    const creature c(ctx, l);
    const clinger_record r = c.r;
    const game_object p(ctx, player_object(ctx));
    const collision_prim prim = player_primitive(ctx, p);
    const u32 matrix = prim.at != 0 ? prim.transform() : 0;
    const motion_record m = c.motion(), pm(ctx, p.motion());
    if (c.entering()) {
        c.set_c(c_moving, true);
        if (matrix != 0) {
            // Undoes the primitive's transform: the offset from its translation, turned by the
            // transposed rotation, gives the point in the primitive's own axes. start now keeps
            // that local point, which the frames below carry back into the world.
            const gte_matrix mx(ctx, matrix);
            const gte_matrix t = arc_scratch_matrix(ctx);
            for (u32 row = 0; row < 3; ++row)
                for (u32 col = 0; col < 3; ++col) t.set_rc(row, col, mx.m(3 * col + row));
            gte_load_rotation_words(ctx, t.at);
            const gte_point_result o = gte_rotate_loaded(ctx, (s16)(c.o.position(0) - mx.t(0)),
                                                         (s16)(c.o.position(1) - mx.t(1)), (s16)(c.o.position(2) - mx.t(2)));
            for (u32 i = 0; i < 3; ++i) r.set_start(i, (s16)o.v[i]);
        }
        // target is reused here for the angles relative to the player, so adding his current
        // angles each frame makes the clinger turn with him.
        for (u32 i = 0; i < 3; ++i) r.set_target(i, (s16)(m.angle(i) - pm.angle(i)));
        r.set_timer(cling_time);
        c.request(anim_cling);
    }
    // A player who lost his body leaves the clinger where it is.
    if (matrix != 0) {
        const gte_point_result at = gte_rotate_translate(ctx, gte_matrix(ctx, matrix), r.start(0), r.start(1), r.start(2), true);
        for (u32 i = 0; i < 3; ++i) m.set_target(i, (s16)at.v[i]);
    }
    for (u32 i = 0; i < 3; ++i) m.set_angle(i, (s16)(pm.angle(i) + r.target(i)));
    m.set_commands(m.commands() | place | rebuild);
    // Bites on one frame in four on average, with no knock-back strength, and picks one of two
    // neighbouring sounds.
    if ((game_random_next(ctx) & 3) == 0) {
        bite_player(c, p, cling_bite_kind, 0);
        const u32 sound = bite_sound + (game_random_next(ctx) & 1);
        held_sound_start(ctx, r.held_sound(), sound, c.o.position_address(0));
    }
    const s32 u = r.timer();
    // As the timer falls from 60 to 0 the angle runs from 1024, a quarter turn, down to 0. The
    // scale grows from 4096 through 5363 at 30 to 5888, about 1.44 times full size.
    const s32 q = guest_sdiv(u * 1024, cling_time).quot;
    const s32 cosine = (s16)(sine_cosine_table(ctx, (u32)(q & 0xfff)) >> 16);
    for (u32 i = 0; i < 3; ++i) r.set_scale(i, (s16)(((cosine * 7) >> 4) + 4096));
    c.set_flag(clinger_flags::rescale, true);
    if (u == 0) {
        c.give_slot();
        // Patrol refuses to engage while the delay is non-zero, so the clinger cannot seize the
        // player again straight away.
        r.set_delay(engage_delay);
        c.go(release);
    }
}

// Riding other objects: an object with a mount record moves and turns with the
// collision primitive it stands on, and is attached afresh every frame; the
// display lag lets a model trail behind its object after a large push.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/collision_body.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 transposed_rotation = 0x1f800034;  // scratchpad matrix of the attach step
constexpr s32 lag_small = 1600;                  // 40 units, squared
constexpr s32 lag_push_y = 40;

// Motion types whose momentum takes over the carrier's last move in let_go; an object of another
// type just stops being carried.
bool carries_velocity(u32 type) {
    return type == motion_type::walker || type == motion_type::flyer || type == motion_type::character;
}

// Where the offset `m.offset` lies under transform `t`: rotation x offset >> 12 plus translation.
void transformed(guest_context& ctx, u32 matrix, u32 offset, const long_vector& out) {
    call<matrix_apply_short_to_long>(ctx, matrix, offset, out.at);
    gte_matrix t(ctx, matrix);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, out.v(i) + t.t(i));
}

// move_by's frame: the new position.
struct move_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, position, 16);
    using guest_record::guest_record;
};

// shorten's frame: the unit direction.
struct shorten_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, unit, 16);
    using guest_record::guest_record;
};

// object_mount_update's frame: the offset under the primitive's last and
// current transforms, and the position relative to the carrier.
struct mount_frame : guest_record {
    static constexpr u32 record_size = 16 + 32;
    GUEST_SUBRECORD(long_vector, before, 16);
    GUEST_SUBRECORD(long_vector, after, 28);
    GUEST_SUBRECORD(short_vector, relative, 40);
    using guest_record::guest_record;
};

// object_display_lag_step's frame: the push of this pass and the offset the
// bones are moved by.
struct lag_frame : guest_record {
    static constexpr u32 record_size = 16 + 8 + 12;
    GUEST_SUBRECORD(short_vector, push, 16);
    GUEST_SUBRECORD(long_vector, offset, 24);
    using guest_record::guest_record;
};

// Moves `o` by `d` (three s32) without a motion update.
void move_by(guest_context& ctx, const game_object& o, const s32 d[3]) {
    guest_frame_of<move_frame> frame(ctx);
    const long_vector p = frame->position();
    for (u32 i = 0; i < 3; ++i) p.set_v(i, o.position(i) + d[i]);
    call<object_set_position>(ctx, o.at, p.at, 0);
}

// Lets go of the carrier; the carrier's last move becomes velocity.
void let_go(guest_context& ctx, const game_object& o, const mount_record& m) {
    class_descriptor cls(ctx, o.class_desc());
    if (carries_velocity(cls.motion_type()) && o.motion() != 0) {
        motion_record q(ctx, o.motion());
        // Momentum has 12 fraction bits and last_move is in whole units, so a last move of 5 adds
        // 20480.
        for (u32 i = 0; i < 3; ++i) q.set_momentum(i, q.momentum(i) + ((s32)m.last_move(i) << 12));
    }
    m.set_carrier(0);
    o.set_flags_c(o.flags_c() & ~flags_c_bits::mounted);
}

// Shortens the three s16 at `lag` by 40 units along the unit of `dir`.
void shorten(guest_context& ctx, const short_vector& lag, const short_vector& dir) {
    guest_frame_of<shorten_frame> frame(ctx);
    const short_vector unit = frame->unit();
    // The unit goes into the frame before `lag` is written, so a caller may pass the same vector
    // as `lag` and `dir`.
    call<vector_normalize_short>(ctx, dir.at, unit.at);
    for (u32 i = 0; i < 3; ++i) {
        // A unit component of 4096 gives 4096 * 5 >> 9 = 40; one of -2048 gives -20.
        const s32 step = ((s32)unit.v(i) * 5) >> 9;
        lag.set_v(i, (s16)(lag.v(i) - step));
    }
}
}  // namespace

// First carries the object by what the old primitive did since the last call, then records afresh
// what it stands on. The offset stored at the end is the input of the next call's first half.
GUEST_FUNCTION(0x80033008, object_mount_update, (game_object o) -> void) {
    mount_record m(ctx, o.mount());
    charge(ctx, 40);
    guest_frame_of<mount_frame> frame(ctx);
    const long_vector l1 = frame->before(), l2 = frame->after();
    const short_vector v = frame->relative();

    const u32 carrier = m.carrier();
    if (carrier != 0) {
        game_object t(ctx, carrier);
        // A frozen carrier moves nobody, but the attach below still runs and refreshes the offset.
        const bool frozen = (t.object_flags() & object_flags::frozen_carrier) && game_flow(ctx).world_mode() != 0;
        if (!frozen) {
            // Such a carrier is already on its way to being freed, so the object lets go before
            // the primitive is read.
            if (t.life_state() < -1) {
                let_go(ctx, o, m);
                return;
            }
            // A requested release repeats the last move once and clears the carrier without
            // let_go, so no momentum is added. The mounted flag stays up until the next call,
            // which decides it anew.
            if (m.release() == 1) {
                const s32 d[3] = {m.last_move(0), m.last_move(1), m.last_move(2)};
                move_by(ctx, o, d);
                m.set_release(0);
                m.set_carrier(0);
                o.set_flags_c(o.flags_c() | flags_c_bits::mounted);
                return;
            }
            collision_prim prim(ctx, m.prim());
            // One local offset under both transforms gives the primitive's slide and its turn
            // together: 500 before and 507 after on an axis moves the object by 7.
            transformed(ctx, prim.rotation_address(0), m.offset_address(0), l1);
            transformed(ctx, prim.transform(), m.offset_address(0), l2);
            s32 d[3];
            for (u32 i = 0; i < 3; ++i) {
                d[i] = l2.v(i) - l1.v(i);
                // Kept for the release step above and for let_go, which both need the move after
                // the primitive has gone on.
                m.set_last_move(i, (s16)d[i]);
            }
            move_by(ctx, o, d);
            if (t.motion() != 0) {
                motion_record tq(ctx, t.motion());
                const s16 dy = (s16)(tq.yaw() - tq.previous_angle(1));
                if (dy != 0 && o.motion() != 0) {
                    motion_record q(ctx, o.motion());
                    // The mask wraps the sum into 0..4095. A carrier passing from 4090 to 4 gives
                    // dy = -4086, and a yaw of 100 becomes -3986 & 0xfff = 110, the right turn of
                    // 10.
                    q.set_yaw((s16)((q.yaw() + dy) & 0xfff));
                    q.set_commands(q.commands() | motion_cmd::rebuild);
                }
            }
        }
    }

    // Attach to what the object stands on now.
    u32 on = 0, index = 0;
    const bool player_type = entity_record(ctx, o.entity()).type() == 0;
    player_private p(ctx, o.private_block());
    // For the player type a ridden object wins over the floor; the private block is tested before
    // its fields are read.
    if (player_type && o.private_block() != 0 && p.ridden_object() != 0) {
        on = p.ridden_object();
        index = p.ride_prim();
    } else if (o.ground() != 0) {
        ground_record g(ctx, o.ground());
        // An airborne object keeps its ground record but must not be carried by that floor.
        if (g.floor_ref() == floor_ref_object && !o.has_flags_c(flags_c_bits::airborne)) {
            on = g.floor_object();
            index = g.floor_prim();
        }
    }
    if (on == 0) {
        // Only a carrier still set hands over its move, so the momentum is added once and not in
        // every frame off the ground.
        if (m.carrier() != 0) let_go(ctx, o, m);
        m.set_carrier(0);
        o.set_flags_c(o.flags_c() & ~flags_c_bits::mounted);
        return;
    }
    m.set_carrier(on);
    const u32 prim = collision_body(ctx, game_object(ctx, on).collision_body()).prims() + collision_prim_size * index;
    m.set_prim(prim);
    gte_matrix live(ctx, collision_prim(ctx, prim).transform());
    gte_matrix turned(ctx, transposed_rotation);
    // The transpose of a pure rotation is its inverse, so it turns the world difference below into
    // the primitive's own axes, the form `transformed` expects.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) turned.set_rc(r, c, live.at_rc(c, r));
    // Narrowed to s16: the object has to lie within 32767 units of the primitive's origin on each
    // axis.
    for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)(o.position(i) - live.t(i)));
    call<matrix_apply_short>(ctx, turned.at, v.at, m.offset_address(0));
    o.set_flags_c(o.flags_c() | flags_c_bits::mounted);
}

// `start` is the position objects_draw noted before this pass moved the object. The bones are
// shifted by the move since then, less the lag that is still to be worked off.
GUEST_FUNCTION(0x800339a4, object_display_lag_step, (game_object o, short_vector start) -> void) {
    collision_body b(ctx, o.collision_body());
    charge(ctx, 40);
    s32 s[3];
    for (u32 i = 0; i < 3; ++i) s[i] = start.v(i);

    s32 vx = 0, vz = 0;
    if (o.motion() != 0) {
        motion_record q(ctx, o.motion());
        vx = o.position_x() - q.whole_position(0);
        vz = o.position_z() - q.whole_position(2);
    }
    s32 cx = 0, cz = 0;
    if (o.mount() != 0) {
        const u32 carrier = mount_record(ctx, o.mount()).carrier();
        if (carrier != 0 && game_object(ctx, carrier).motion() != 0) {
            game_object t(ctx, carrier);
            motion_record tq(ctx, t.motion());
            // The carrier's own travel is taken out of both the object's travel and the
            // correction, so riding alone does not count as a push.
            cx = (s16)(t.position_x() - tq.whole_position(0));
            cz = (s16)(t.position_z() - tq.whole_position(2));
            vx -= cx;
            vz -= cz;
        }
    }

    guest_frame_of<lag_frame> frame(ctx);
    const short_vector n = frame->push();
    const long_vector t = frame->offset();
    const short_vector lag(ctx, b.lag_address(0));
    const s32 px = b.correction(0) - cx, pz = b.correction(2) - cz;
    const s32 push_y = b.correction(1) < 0 ? -b.correction(1) : b.correction(1);
    // A correction of (30, 20) gives 1300 and is small; (40, 10) gives 1700 and is small only if
    // the object's own travel is within 40 units too. A vertical correction above 40 is never
    // small.
    const bool small = push_y <= lag_push_y && (px * px + pz * pz <= lag_small || vx * vx + vz * vz <= lag_small);
    if (!small) {
        for (u32 i = 0; i < 3; ++i) n.set_v(i, (s16)(o.position(i) - s[i]));
        for (u32 i = 0; i < 3; ++i) {
            const s16 add = n.v(i);
            // A running lag grows by the new push; otherwise the push replaces whatever an ended
            // lag left behind.
            b.set_lag(i, b.lag_state() == 1 ? (s16)(b.lag(i) + add) : add);
        }
        // Set only after the loop, which reads the state to choose between adding and replacing.
        b.set_lag_state(1);
        shorten(ctx, lag, n);
    }
    for (u32 i = 0; i < 3; ++i) t.set_v(i, o.position(i) - s[i]);
    if (b.lag_state() == 1) {
        s32 sq = 0;
        for (u32 i = 0; i < 3; ++i) sq += (s32)b.lag(i) * b.lag(i);
        // Within 40 units another shortening would overshoot and turn the lag round, so it ends
        // here. A push of 100 on one axis drops to 60 above and to 20 here, and ends on the next
        // pass without a large push.
        if (sq <= lag_small)
            b.set_lag_state(0);
        else
            shorten(ctx, lag, lag);
        // Also done on the pass that ends the lag, so its remainder is still applied once.
        for (u32 i = 0; i < 3; ++i) t.set_v(i, o.position(i) - s[i] - b.lag(i));
    }
    call<model_translate_bones>(ctx, o.at, t.at);
}

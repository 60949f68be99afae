// Wall climbing: the climbing state, the four probe rays that find the wall
// in front of the climber, the test that lets a pose start climbing, the
// per-frame step that keeps the climber on the wall and stops it at the
// wall's edges, climbing out over the top and back, and the climb down from
// an edge the character walks off.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/collision_body.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/player_private_fields.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 climbable = 0x8000000;
// Four neighbouring bits, 13 to 16. wall_climb_test tries the mask on the state word and on the
// events word, and one bit found in either refuses the climb.
constexpr u32 busy_states = 0x1e000;  // states and events that forbid starting a climb
// wall_climb_update writes this value again on each run that passes its record check, and
// wall_climb_test refuses a new climb until the field is back at zero.
constexpr u16 climb_cooldown_frames = 7;
constexpr s32 wall_distance = 81;     // the climber keeps this far from the wall along its own z
// Sums of probe miss bits. 0x780 is bits 7 to 10 and 0x680 is the same without bit 8, so topping
// out does not depend on whether bit 8 is set.
constexpr u32 top_out_misses = 0x680, all_probes_lost = 0x780;
constexpr u32 action_climb_out = 39;
constexpr s32 top_ahead = 111, top_tolerance = 40;
constexpr u32 probe_count = 4;

s32 abs32(s32 v) { return v < 0 ? -v : v; }

// The private block's climbing fields; a character without one has none to keep.
bool climbed_clear(guest_context& ctx, const game_object& o) {
    if (o.private_block() == 0) {
        log_printf("wall climbing: object %08x has no private block\n", o.at);
        return false;
    }
    const player_private p(ctx, o.private_block());
    // Object and part are cleared as a pair. A zero climbed object tells wall_climb_update that no
    // object carries the climber.
    p.set_climbed_object(0);
    p.set_climbed_prim(0);
    return true;
}

// A probe that hit an object makes it the climbed object; a map hit keeps the last one.
void note_climbed_object(guest_context& ctx, const game_object& o, const collision_result& hit) {
    // When several probes hit objects, the last one cast decides: probe 0 in wall_climb_test,
    // which counts down, and probe 3 in wall_climb_update, which counts up.
    if (hit.polygon() != no_polygon || o.private_block() == 0) return;
    const player_private p(ctx, o.private_block());
    p.set_climbed_object(hit.object());
    p.set_climbed_prim(hit.part());
}

// The frame of a point handed to guest code as a long vector.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// place_by_climb_offset's frame: the offset and its turn into the world.
struct offset_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, offset, 16);
    GUEST_SUBRECORD(long_vector, turned, 24);
    using guest_record::guest_record;
};

// wall_probe_cast's frame: the probe segment.
struct probe_cast_frame : guest_record {
    // The fields start at 32 because world_query takes seven arguments: with the fifth at sp+16,
    // the last three reach up to 28 and must not overlap the segment.
    static constexpr u32 record_size = 32 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 32);
    GUEST_SUBRECORD(short_vector, end, 40);
    using guest_record::guest_record;
};

// wall_climb_update's frame: two edges between probe hits, the wall normal,
// the distance to the wall and the angles toward the normal.
struct facing_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * long_vector::record_size + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, edge_u, 16);
    GUEST_SUBRECORD(long_vector, edge_v, 28);
    GUEST_SUBRECORD(long_vector, normal, 40);
    GUEST_SUBRECORD(long_vector, distance, 52);
    GUEST_SUBRECORD(short_vector, angles, 64);
    using guest_record::guest_record;
};

// edge_climb_down_test's frame: the direction, the probe segment, the wall
// normal, its angles and the frame built from them.
struct edge_frame : guest_record {
    static constexpr u32 record_size = 32 + 3 * short_vector::record_size + long_vector::record_size +
                                       short_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(short_vector, direction, 32);
    GUEST_SUBRECORD(short_vector, start, 40);
    GUEST_SUBRECORD(short_vector, end, 48);
    GUEST_SUBRECORD(long_vector, normal, 56);
    GUEST_SUBRECORD(short_vector, angles, 68);
    GUEST_SUBRECORD(gte_matrix, rotation, 76);
    using guest_record::guest_record;
};

// Moves the object by d from where it stands now. What body holds is also added to the collision
// body's correction, so a caller can move the object by one amount and correct the body by
// another; a null body leaves the correction alone.
void move_with_body(guest_context& ctx, const game_object& o, const s32 d[3], u32 mode, const s16 body[3]) {
    guest_frame_of<point_frame> f(ctx);
    const long_vector p = f->point();
    for (u32 i = 0; i < 3; ++i) p.set_v(i, o.position(i) + d[i]);
    call<object_set_position>(ctx, o.at, p.at, mode);
    if (body != nullptr && o.collision_body() != 0) {
        const collision_body b(ctx, o.collision_body());
        for (u32 i = 0; i < 3; ++i) b.set_correction(i, (s16)(b.correction(i) + body[i]));
    }
}

// Position + R offset (offset negated when asked), placed as a reset.
void place_by_climb_offset(guest_context& ctx, const game_object& o, bool negate) {
    guest_frame_of<offset_frame> f(ctx);
    const short_vector off = f->offset();
    const long_vector w = f->turned();
    const short_vector co = climb_offset(ctx);
    // The shared offset is copied, not changed in place, because climbing out uses it as it is and
    // climbing in uses it negated.
    for (u32 i = 0; i < 3; ++i) off.set_v(i, (s16)(negate ? -co.v(i) : co.v(i)));
    call<matrix_apply_short_to_long>(ctx, o.rotation_address(0), off.at, w.at);
    // The turned offset becomes a world position here. It has to follow the matrix call, which
    // fills w with the rotation part alone.
    for (u32 i = 0; i < 3; ++i) w.set_v(i, o.position(i) + w.v(i));
    call<object_set_position>(ctx, o.at, w.at, 1u);
}
}  // namespace

// Starts climbing for 1 and ends it for other values. Both ways forget the climbed object and drop
// momentum and display turn, so nothing from the earlier way of moving carries over.
GUEST_FUNCTION(0x800205ec, wall_climb_set, (u32 on) -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    // The result is ignored on purpose: the climbing state must change even for an object without
    // a private block.
    climbed_clear(ctx, o);
    const character_record r(ctx, o.character());
    if (on == 1) {
        r.set_state(r.state() | character_state::climbing);
    } else {
        r.set_state(r.state() & ~character_state::climbing);
        const motion_record m(ctx, o.motion());
        // wall_climb_update tilts angle 0 to follow the wall's slope. Leaving the wall has to take
        // that tilt out again, and the rebuild command makes the change reach the rotation.
        m.set_angle(0, 0);
        m.set_commands(m.commands() | motion_cmd::rebuild);
    }
    r.set_momentum(0);
    r.set_display_turn(0);
}

// Casts one ray along the frame's own z axis. The table entry gives x and y for both ends and z
// for the far end, while the near end uses the shared start depth. The answer is world_query's:
// zero for a miss, otherwise the hit is in result.
GUEST_FUNCTION(0x80020dc0, wall_probe_cast, (short_vector entry, gte_matrix frame, u32 result) -> u32) {
    charge(ctx, 30);
    guest_frame_of<probe_cast_frame> f(ctx);
    const short_vector start = f->start(), end = f->end();
    start.set_x(entry.x());
    start.set_y(entry.y());
    start.set_z(wall_probe_start_depth(ctx));
    end.set_x(entry.x());
    end.set_y(entry.y());
    end.set_z(entry.z());
    for (const short_vector& p : {start, end}) {
        // Turned in place and only then shifted by the frame's translation; the other order would
        // rotate the translation as well. The sums are cut to 16 bits, as the query takes short
        // vectors.
        call<matrix_apply_short>(ctx, frame.at, p.at, p.at);
        for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(p.v(i) + frame.t(i)));
    }
    return call<world_query>(ctx, start.at, end.at, climbable, 0u, 1u, hero_object(ctx), result);
}

// Asks whether a pose could hold on to a wall. The frame need not be the object's own:
// edge_climb_down_test passes one built for a place the character has not reached. All four probes
// must hit. Success leaves the climbed object noted but does not start the climb; that is
// wall_climb_set's work.
GUEST_FUNCTION(0x80020698, wall_climb_test, (u32 frame) -> u32) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const character_record r(ctx, o.character());
    if (o.private_block() == 0) return 0;
    const player_private p(ctx, o.private_block());
    // One of these conditions is enough to refuse, before any ray is cast and with the climbed
    // object untouched.
    if (o.has_flags_c(flags_c_bits::brake) || o.life_state() < life_state::held || (r.state() & busy_states) != 0 ||
        (r.events() & busy_states) != 0 || scope_state(ctx).mode() != 0 || p.weapon_ready() != 0 ||
        (r.state() & character_state::crouching) != 0)
        return 0;
    if (p.climb_cooldown() != 0) {
        call<math_stub_empty>(ctx, 1u, 0x7c00u, 2u);
        return 0;
    }
    const collision_result hit = common_collision_result(ctx);
    // Counts 3, 2, 1, 0. The test comes before the decrement, so the unsigned index ends the loop
    // at zero instead of wrapping inside it.
    for (u32 i = probe_count; i-- > 0;) {
        charge(ctx, 8);
        if (call<wall_probe_cast>(ctx, wall_probe_table(ctx, i), frame, hit.at) == 0) {
            // An earlier probe may already have noted an object, so a miss must clear it;
            // otherwise a refused pose would leave a climbed object behind.
            climbed_clear(ctx, o);
            return 0;
        }
        note_climbed_object(ctx, o, hit);
    }
    return 1;
}

// One frame on the wall. Reaching the ground or a push on the climbed object ends the climb at
// once. Otherwise the four probes are cast from the current pose and their misses are turned into
// blocked directions. Climbing in a blocked direction is undone; with nothing blocked, the climber
// is turned to the wall and held at its distance. If a direction is blocked but was not being
// used, neither happens. Losing all probes ends the climb.
GUEST_FUNCTION(0x80020814, wall_climb_update, (short_vector push) -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    if (o.private_block() == 0 || o.character() == 0 || o.motion() == 0) {
        log_printf("wall_climb_update: object %08x lacks a record climbing needs\n", o.at);
        return;
    }
    const player_private p(ctx, o.private_block());
    const character_record r(ctx, o.character());
    const motion_record m(ctx, o.motion());
    p.set_climb_cooldown(climb_cooldown_frames);
    // The climb-down command must have been given in the previous step, so being on the ground
    // does not by itself end a climb, for example one just started from the floor.
    if (!o.has_flags_c(flags_c_bits::airborne) && (m.previous_commands() & motion_cmd::climb_down) != 0) {
        call<wall_climb_set>(ctx, 0u);  // climbed down onto the ground
        return;
    }
    // A push matters here only on a climbed object. On the map's own walls it is kept and added to
    // the step back further down.
    if (p.climbed_object() != 0 && (push.x() != 0 || push.y() != 0 || push.z() != 0)) {
        call<wall_climb_set>(ctx, 0u);  // the climbed object was pushed: fall off
        return;
    }

    const collision_result hit = common_collision_result(ctx);
    u32 miss = 0;
    s16 point[probe_count][3];
    for (u32 i = 0; i < probe_count; ++i) {
        charge(ctx, 8);
        if (call<wall_probe_cast>(ctx, wall_probe_table(ctx, i), o.rotation_address(0), hit.at) == 0)
            miss |= wall_probe_miss_bits(ctx, i);
        else
            note_climbed_object(ctx, o, hit);
        for (u32 k = 0; k < 3; ++k) point[i][k] = hit.point(k);  // after a miss: what the record held
    }
    // The table pairs a miss bit with a command bit. An entry of 7 and 3 would turn a miss of 0x80
    // into a blocked mask of 0x8.
    u32 blocked = 0;
    for (u32 e = wall_probe_event_map;; e += wall_probe_event::record_size) {
        charge(ctx, 6);
        const wall_probe_event entry(ctx, e);
        const u32 a = entry.miss_bit();
        // The end mark has to be caught before the shift, because it is no bit number. The masks
        // with 31 keep the shifts within the width of the word.
        if (a == wall_probe_event_end) break;
        if ((miss & (1u << (a & 31))) != 0) blocked |= 1u << (entry.event_bit() & 31);
    }

    if ((blocked & m.previous_commands()) != 0) {
        // Stopped at an edge: this frame's climbing step is undone, the push stays.
        r.set_refused(r.refused() | miss);
        s16 back[3];
        s32 d[3];
        for (u32 i = 0; i < 3; ++i) {
            // With a whole position of 100, a current one of 108 and a push of 3, back is -8 and d
            // is -5. The object ends at 103, while the body's correction receives only the -8.
            back[i] = (s16)(m.whole_position(i) - (s16)o.position(i));
            d[i] = back[i] + push.v(i);
        }
        move_with_body(ctx, o, d, 0, back);
        // The edge counts as the top only if all three bits of the mask are missing and a floor
        // lies at the right height. The climb out is then requested as an action, not done here.
        if ((miss & top_out_misses) == top_out_misses && call<wall_climb_top_test>(ctx) == 1)
            call<character_request_action>(ctx, o.at, action_climb_out);
        // Done after the step back, so the mount is updated from the corrected position.
        if (p.climbed_object() != 0) call<object_mount_update>(ctx, o.at);
    } else if (blocked == 0) {
        // Face the wall through the first three probes and keep the distance to it.
        guest_frame_of<facing_frame> f(ctx);
        const long_vector u = f->edge_u(), v = f->edge_v(), n = f->normal(), d = f->distance();
        const short_vector a = f->angles();
        for (u32 i = 0; i < 3; ++i) {
            // Two edges from the hit of probe 0 span the wall's plane, and their cross product is
            // its normal. Swapping the edges would reverse the normal and turn the climber the
            // other way.
            u.set_v(i, point[1][i] - point[0][i]);
            v.set_v(i, point[2][i] - point[0][i]);
        }
        call<vector_cross_product_raw>(ctx, u.at, v.at, n.at);
        call<vector_normalize_scaled>(ctx, n.at, n.at);
        call<angles_toward_point>(ctx, zero_vector, n.at, a.at, 1u);
        m.set_angle(0, a.x());
        m.set_yaw(a.y());
        m.set_commands(m.commands() | motion_cmd::rebuild);
        for (u32 i = 0; i < 3; ++i) r.set_climb_normal(i, (s16)n.v(i));
        // The fourth probe measures the gap. The transposed rotation is the inverse of a rotation,
        // so it brings the world offset into the climber's own axes, where z is the distance to
        // the wall.
        for (u32 i = 0; i < 3; ++i) d.set_v(i, point[3][i] - o.position(i));
        call<matrix_apply_transposed_long>(ctx, o.rotation_address(0), d.at, d.at);
        const s32 c = d.z() - wall_distance;
        // A gap of 80 to 82 is accepted as it is. Beyond that only the z error is kept, so the
        // correction runs straight to or from the wall and does not slide along it.
        if (abs32(c) >= 2) {
            d.set_x(0);
            d.set_y(0);
            d.set_z(c);
            call<matrix_apply_long>(ctx, o.rotation_address(0), d.at, d.at);
            // Small corrections are dropped, which avoids constant tiny moves. An error of 20
            // along world z moves the climber, but at 45 degrees it splits into about 14 and 14
            // and nothing moves. The y part is not tested, yet it is applied with the others.
            if (abs32(d.x()) >= 16 || abs32(d.z()) >= 16) {
                const s32 w[3] = {d.x(), d.y(), d.z()};
                const s16 body[3] = {(s16)w[0], (s16)w[1], (s16)w[2]};
                move_with_body(ctx, o, w, 0, body);
            }
        }
    }
    // Checked after either branch, and by equality: one probe still on the wall is enough to keep
    // climbing.
    if (miss == all_probes_lost) call<wall_climb_set>(ctx, 0u);
}

// Looks for a floor ahead of the climber at the height where the wall's top should be. Smaller y
// is higher. With y 1000 and a top height of 300 the floor should be near 700: one at 720 passes,
// one at 740 is 40 off and fails.
GUEST_FUNCTION(0x80020ec0, wall_climb_top_test, () -> u32) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const s32 h = wall_top_height(ctx);
    guest_frame_of<point_frame> f(ctx);
    const long_vector p = f->point();
    // Elements 2 and 8 are the x and z parts of the object's forward axis, with 4096 standing for
    // one. A value of 4096 gives the full 111 and 2048 gives 55.
    p.set_x(o.position_x() + ((o.rotation(2) * top_ahead) >> 12));
    p.set_y(o.position_y() - h - top_tolerance);
    p.set_z(o.position_z() + ((o.rotation(8) * top_ahead) >> 12));
    // Searches from a free point, with no object given, and uses the returned record.
    // wall_climb_exit_top passes the object instead and reads the object's ground afterwards.
    const u32 floor = call<floor_under_point_find>(ctx, 0u, p.at);
    return floor != 0 && abs32(o.position_y() - h - ground_record(ctx, floor).point_y()) < top_tolerance ? 1 : 0;
}

// Reached by address from game data: climbs out over the top of the wall.
GUEST_FUNCTION(0x80020f7c, wall_climb_exit_top, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    // Placed first, while the pose is still the climbing one; wall_climb_set below takes the tilt
    // out.
    place_by_climb_offset(ctx, o, false);
    if (o.private_block() != 0 && o.character() != 0) {
        const player_private p(ctx, o.private_block());
        const character_record r(ctx, o.character());
        // Puts the look target back to its rest point and sets the look scale to zero, so the view
        // does not keep what it had on the wall.
        r.set_look_target_xy(p.rest_look_point_xy());
        r.set_look_target(2, p.rest_look_point(2));
        p.set_look_scale(0);
    }
    call<wall_climb_set>(ctx, 0u);
    // Must follow the placement, because the ground wanted is the one under the new position.
    call<floor_under_point_find>(ctx, o.at, 0u);
    if (o.ground() == 0) {
        log_printf("wall_climb_exit_top: object %08x has no ground record\n", o.at);
        return;
    }
    guest_frame_of<point_frame> f(ctx);
    const long_vector p = f->point();
    p.set_x(o.position_x());
    // The second placement changes only the height: x and z are written back as they are, and y is
    // set onto the ground found.
    p.set_y(ground_record(ctx, o.ground()).point_y());
    p.set_z(o.position_z());
    call<object_set_position>(ctx, o.at, p.at, 1u);
}

// Reached by address from game data: climbs from the top down onto the wall.
GUEST_FUNCTION(0x80021068, wall_climb_enter_top, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    // The same offset as in climbing out, but negated, so the two placements are opposite steps
    // for an equal rotation.
    place_by_climb_offset(ctx, o, true);
    call<wall_climb_set>(ctx, 1u);
}

// Tests whether a character stepping off an edge towards target could hang on the wall below it. A
// ray cast back from beyond the target finds the wall, a pose facing that wall is built beside the
// target, and wall_climb_test judges the pose. The climb is not started here; the caller gets 1
// when it may be.
GUEST_FUNCTION(0x80021118, edge_climb_down_test, (long_vector target, game_object o) -> u32) {
    charge(ctx, 60);
    if (o.motion() == 0 || o.character() == 0) return 0;
    const motion_record m(ctx, o.motion());
    guest_frame_of<edge_frame> f(ctx);
    const short_vector d = f->direction(), start = f->start(), end = f->end();
    const long_vector nn = f->normal();
    const short_vector a = f->angles();
    const gte_matrix rot = f->rotation();
    s16 p[3], q[3];
    for (u32 i = 0; i < 3; ++i) {
        p[i] = (s16)target.v(i);
        q[i] = m.whole_position(i);
        // Points from the target back to the motion record's position, which is the way the ray
        // has to run to meet the wall's face.
        d.set_v(i, (s16)(q[i] - p[i]));
    }
    call<vector_normalize_short>(ctx, d.at, d.at);
    // A component of 4096 gives 64 units. The segment is lengthened by this at both ends, so a
    // wall lying right at an end point is still crossed.
    const s16 ox = (s16)(d.x() / 64), oz = (s16)(d.z() / 64);
    start.set_x((s16)(p[0] - ox));
    // Larger y is lower, so both ends are 64 units below the walking height and the ray passes
    // under the edge.
    start.set_y((s16)(p[1] + 64));
    start.set_z((s16)(p[2] - oz));
    end.set_x((s16)(q[0] + ox));
    end.set_y((s16)(q[1] + 64));
    end.set_z((s16)(q[2] + oz));
    const collision_result hit = common_collision_result(ctx);
    if (call<world_query>(ctx, start.at, end.at, climbable, 0u, 1u, hero_object(ctx), hit.at) == 0) return 0;
    const character_record r(ctx, o.character());
    for (u32 i = 0; i < 3; ++i) {
        // The surface normal is reversed to point into the wall, the way the climber faces. This
        // is stored before the pose is tested, so it stays changed when the test refuses.
        r.set_climb_normal(i, (s16)-hit.normal(i));
        nn.set_v(i, -(s32)hit.normal(i));
    }
    call<angles_toward_point>(ctx, zero_vector, nn.at, a.at, 0u);
    // Only the turn about the vertical axis is kept, so the tested pose stands upright even at a
    // sloping wall.
    a.set_x(0);
    a.set_z(0);
    call<rotation_from_angles>(ctx, a.at, rot.at);
    const short_vector co = climb_offset(ctx);
    // The negated offset matches wall_climb_enter_top, so the pose tested lies on the same side as
    // the one that function takes up.
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)-co.v(i));
    call<matrix_apply_short_to_long>(ctx, rot.at, d.at, nn.at);
    // The normal's storage now holds the turned offset. Added to the target, it completes the
    // frame from which the probes start.
    for (u32 i = 0; i < 3; ++i) rot.set_t(i, target.v(i) + nn.v(i));
    return call<wall_climb_test>(ctx, rot.at) == 1 ? 1 : 0;

}

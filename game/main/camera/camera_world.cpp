// The camera against the level: the eye kept clear of walls, floors,
// ceilings and objects, the line-of-sight test, and the start-view search.
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/world/world.h"
#include "game/records/camera_probe_entry.h"
#include "game/records/eye_candidate.h"
#include "game/records/long_vector.h"
#include "game/records/map_polygon.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Moves the camera eye out of level geometry and judges views by segment queries against the map
// and objects. The two eye colliders work on a frame copy of the eye, pass it through the height
// clamp, then store the result both as the eye point and as the swept eye. Each query leaves its
// hit in one common result record, so a hit must be read before the next query. The blocked test
// only reads camera state, while the start-view search scores a table of trial eyes and hands the
// best to camera_place.
constexpr u32 probe_include = 0x40000020;
constexpr u32 probe_include_back_faces = 0x50000020;
constexpr s32 near_wall_sq = 159999;    // 400 units
constexpr s32 contact_reach = 40;
constexpr s32 wall_normal_limit = 2896; // |normal y| above this: a floor or ceiling
constexpr u32 candidate_count = 32;
constexpr s32 steered_turn = 220;
constexpr u32 turn_matrix_scratch = 0x1f800034;
GUEST_GLOBAL_ARRAY(camera_probe_entry, camera_probes, 0x800c824c, 7);

s32 abs32(s32 v) { return v < 0 ? -v : v; }

// The sum is held in 32 bits, so three equal differences must not exceed 26754 each.
s32 squared(const s32 d[3]) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }
s32 root(guest_context& ctx, s32 sq) { return (s32)call<fixed_sqrt>(ctx, (u32)sq); }

// A segment query of the camera: map polygons and objects, leaving out the
// camera's skipped object; the hit is in the common result record.
bool probe(guest_context& ctx, const camera_state& c, u32 from, u32 to, u32 include = probe_include) {
    return call<world_query>(ctx, from, to, include, 0u, 1u, c.skip_object(), common_collision_result.address) == 1;
}

// camera_eye_collide's and camera_view_blocked's frame: two points.
struct two_points_frame : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_SUBRECORD(short_vector, first, 16);
    GUEST_SUBRECORD(short_vector, second, 24);
    using guest_record::guest_record;
};

// camera_eye_collide_steered's frame.
struct steered_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(short_vector, point, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(short_vector, unit, 32);
    GUEST_SUBRECORD(long_vector, extent, 40);
    GUEST_SUBRECORD(long_vector, turned, 52);
    using guest_record::guest_record;
};

// camera_choose_start_view's frame: the angles of a candidate and, when the
// heap has no room, the candidates themselves.
struct start_view_frame : guest_record {
    // Room for all 32 candidates is reserved on every call, even when the heap supplies the table.
    static constexpr u32 record_size = 32 + eye_candidate::record_size * candidate_count;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(eye_candidate, candidates, 32);
    using guest_record::guest_record;
};

// The hit point moved k/4096 of the normal; shift 11 with 5 is 10 units.
void off_normal(const short_vector& p, const collision_result& hit, s32 sign) {
    for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(hit.point(i) + sign * ((hit.normal(i) * 5) >> 11)));
}
}  // namespace

// Order matters here: sweep, height clamp, ring of probes, then damping. With `full` other than 1
// the sweep and the damping are skipped. The return value is 0 or a camera flag that tells what
// corrected the eye.
GUEST_FUNCTION(0x8001985c, camera_eye_collide, (camera_state c, u32 full) -> u32) {
    charge(ctx, 60);
    guest_frame_of<two_points_frame> frame(ctx);
    const short_vector p = frame->first(), q = frame->second(), swept(ctx, c.swept_eye_address());
    const collision_result hit = common_collision_result(ctx);
    for (u32 i = 0; i < 3; ++i) p.set_v(i, c.eye_point(i));
    if (full == 1) {
        // Sweeping from the last stored eye catches a wall crossed between two calls, even when
        // the new eye is already wholly behind it.
        if (probe(ctx, c, swept.at, p.at)) off_normal(p, hit, 1);
        if (c.has_flags(camera_flags::target_moving) &&
            probe(ctx, c, p.at, c.look_at_point_address(), probe_include_back_faces)) {
            // The distance to the hit leaves out y. A wall more than 400 units away horizontally
            // does not move the eye unless the angles are forced.
            const s32 dx = p.x() - hit.point(0), dz = p.z() - hit.point(2);
            if (c.has_flags(camera_flags::angles_forced) || dx * dx + dz * dz <= near_wall_sq) off_normal(p, hit, -1);
        }
    }
    // The clamp comes before the ring because the probes run at the clamped height and change only
    // x and z afterwards.
    u32 result = call<camera_eye_height_clamp>(ctx, c.at, p.at);

    // Seven horizontal probes, the last first; the eye moves to the average
    // of the corrections of the probes that hit.
    s32 sum_x = 0, sum_z = 0, count = 0;
    for (s32 k = 6; k >= 0; --k) {
        charge(ctx, 20);
        const camera_probe_entry e = camera_probes(ctx, (u32)k);
        // Probe angles are relative to the camera yaw, so the ring turns with the camera; the mask
        // wraps the sum at 4096 to the turn.
        const s32 angle = (e.angle() + c.yaw()) & 0xfff;
        s32 length = e.length();
        if (c.has_mode(mode_bits::wide_clearance)) length += length >> 1;
        q.set_x((s16)(p.x() + ((table_sine(ctx, angle) * length) >> 12)));
        q.set_y(p.y());
        q.set_z((s16)(p.z() + ((table_cosine(ctx, angle) * length) >> 12)));
        if (!probe(ctx, c, p.at, q.at)) continue;
        // Shifts the eye by the part of the probe that went past the wall. With the eye at x 1000,
        // the probe end at 1300 and the hit at 1200, this probe asks for 900.
        sum_x += p.x() - (q.x() - hit.point(0));
        sum_z += p.z() - (q.z() - hit.point(2));
        ++count;
        // Only entries with flag 1 report their hit, replacing the height flag. Hits of other
        // entries still move the eye, but do not by themselves make the result nonzero.
        if (e.flag() == 1) result = camera_flags::probe_hit;
    }
    // Only probes that hit are counted, so requests for 900 and 1000 give 950. With no hit the eye
    // stays put and the division by zero is avoided.
    if (count != 0) {
        p.set_x((s16)guest_sdiv(sum_x, count).quot);
        p.set_z((s16)guest_sdiv(sum_z, count).quot);
    }

    // A corrected eye close to last frame's stays there, so it does not shiver.
    if (full == 1 && result != 0) {
        // The limits are squared distances: 240 units normally, 40 with a moving target, 10 with
        // forced angles. The last matching test wins, so forced angles override a moving target.
        s32 threshold = 57600;
        if (c.has_flags(camera_flags::target_moving)) threshold = 1600;
        if (c.has_flags(camera_flags::angles_forced)) threshold = 100;
        if (squared_distance(p, swept) < threshold)
            for (u32 i = 0; i < 3; ++i) p.set_v(i, swept.v(i));
    }
    // The swept eye takes the final position, after damping, and is the start of the next sweep.
    for (u32 i = 0; i < 3; ++i) {
        c.set_eye_point(i, p.v(i));
        swept.set_v(i, p.v(i));
    }
    return result;
}

// A steered camera keeps its angles: three probes from the look-at past the
// eye, and the eye pulled in to the nearest hit.
GUEST_FUNCTION(0x80019d14, camera_eye_collide_steered, (camera_state c, u32 full) -> u32) {
    charge(ctx, 60);
    // With all bits set, the start angles and the orientation distance are restored, and the eye
    // point and swept eye are left untouched.
    if (c.forced_targets() == 0xffffffff) {
        for (u32 i = 0; i < 2; ++i) c.set_angle(i, c.start_angle(i));
        c.set_distance(c.orientation_distance());
        return 0;
    }
    guest_frame_of<steered_frame> frame(ctx);
    const short_vector p = frame->point(), end = frame->end(), unit = frame->unit();
    const long_vector ext = frame->extent(), turned = frame->turned();
    const short_vector swept(ctx, c.swept_eye_address()), look(ctx, c.look_at_point_address());
    const collision_result hit = common_collision_result(ctx);
    for (u32 i = 0; i < 3; ++i) p.set_v(i, c.eye_point(i));
    s32 dv[3] = {p.x() - look.x(), p.y() - look.y(), p.z() - look.z()};
    s32 d = root(ctx, squared(dv));
    // The floor of 20 keeps the division below defined when the eye sits on the look-at point.
    if (d < 20) d = 20;
    // Lengthens the look-at to eye vector by 200 units so that walls just behind the eye are found
    // too. For (300, 0, 400) d is 500 and the result is (420, 0, 560), 700 long.
    for (u32 i = 0; i < 3; ++i) ext.set_v(i, guest_sdiv(dv[i] * (d + 200), d).quot);

    const gte_matrix turn(ctx, turn_matrix_scratch);
    // Starts from the identity, 4096 being 1.0, since the scratch matrix may hold anything and the
    // rotation is applied on top of it.
    for (u32 i = 0; i < 9; ++i) turn.set_m(i, (i % 4 == 0) ? 4096 : 0);
    call<matrix_apply_rotation_y>(ctx, (u32)steered_turn, turn.at);
    s32 nearest = d;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        charge(ctx, 20);
        // Entries 2 and 6 are the sine terms of a turn about y, so negating them turns the other
        // way by the same angle. The third probe uses the unturned vector.
        if (k == 1) turn.set_m(2, (s16)-turn.m(2)), turn.set_m(6, (s16)-turn.m(6));
        if (k < 2) {
            call<matrix_apply_long>(ctx, turn.at, ext.at, turned.at);
            for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(look.v(i) + turned.v(i)));
        } else {
            for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(look.v(i) + ext.v(i)));
        }
        if (!probe(ctx, c, look.at, end.at)) continue;
        any = true;
        s32 r[3];
        // Takes the hit 100 units along a normal of length 4096, relative to the look-at point, so
        // that the distance measured already includes the clearance.
        for (u32 i = 0; i < 3; ++i) r[i] = hit.point(i) + ((hit.normal(i) * 25) >> 10) - look.v(i);
        const s32 h = root(ctx, squared(r));
        // `nearest` starts at the eye distance, so a hit beyond the eye cannot push it outwards.
        // It still sets `any`, and so the probe flag.
        if (h < nearest) nearest = h;
    }
    u32 flags = 0;
    if (any) {
        // The eye goes along the unturned direction even when a side probe gave the nearest hit;
        // this is what preserves the steering angles.
        for (u32 i = 0; i < 3; ++i) unit.set_v(i, (s16)ext.v(i));
        call<vector_normalize_short_scaled>(ctx, unit.at, unit.at);
        for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(look.v(i) + ((unit.v(i) * nearest) >> 12)));
        flags = camera_flags::probe_hit;
    }
    flags |= call<camera_eye_height_clamp>(ctx, c.at, p.at);
    const s16 old = c.distance();
    // Measured again after the clamp, which may have changed the eye's height.
    c.set_distance((s16)root(ctx, squared_distance(p, look)));
    // Small corrections under 10 units are dropped when the eye is far enough out. The earlier
    // distance has to come back with the earlier eye, or the two would disagree.
    if (full == 1 && flags != 0 && nearest > 500 && squared_distance(p, swept) < 100) {
        for (u32 i = 0; i < 3; ++i) p.set_v(i, swept.v(i));
        c.set_distance(old);
    }
    for (u32 i = 0; i < 3; ++i) {
        c.set_eye_point(i, p.v(i));
        swept.set_v(i, p.v(i));
    }
    return flags;
}

// Keeps a point clear of the floor below and the ceiling above it, the
// clearance split between them by the camera pitch.
GUEST_FUNCTION(0x8001a2f0, camera_eye_height_clamp, (camera_state c, short_vector point) -> u32) {
    // Here y grows downwards: a ceiling limits the point from smaller y and a floor from larger y.
    // The scans rely on contacts ordered by rising y.
    charge(ctx, 30);
    const s32 clearance = c.has_mode(mode_bits::wide_clearance) ? 560 : 200;
    const s32 n = (s32)call<ground_contacts_collect>(ctx, point.at, 1u, 0u);
    if (n == 0) {
        // With no contact at all there is no height to clamp to, so this mode falls back on the
        // previous eye and reports it as a probe hit.
        if (c.has_mode(mode_bits::eye_back_without_ground)) {
            for (u32 i = 0; i < 3; ++i) point.set_v(i, c.prev_eye_point(i));
            return camera_flags::probe_hit;
        }
        return 0;
    }
    const s32 y = point.y();
    const auto contact = [&](s32 i) { return collision_result(ctx, ground_contact_order(ctx, (u32)i)); };
    const auto is_ceiling = [&](s32 i) { return (contact(i).flags() & polygon_bits::ceiling) != 0; };
    bool has_ceiling = false, has_floor = false;
    s32 ceiling_y = 0, floor_y = 0;
    if (!c.has_mode(mode_bits::no_ceiling_test)) {
        for (s32 i = 0; i < n && i < (s32)ground_contacts_max; ++i) {
            charge(ctx, 6);
            if (!is_ceiling(i)) continue;
            const s32 hy = contact(i).point(1);
            // Keeps the lowest ceiling that is no more than 40 units below the point; later
            // contacts lie lower still.
            if (hy > y + contact_reach) break;
            has_ceiling = true;
            ceiling_y = hy;
        }
    }
    for (s32 i = (n < (s32)ground_contacts_max ? n : (s32)ground_contacts_max) - 1; i >= 0; --i) {
        charge(ctx, 6);
        if (is_ceiling(i)) continue;
        const s32 hy = contact(i).point(1);
        // Scanning upwards keeps the highest floor no more than 40 units above the point. If even
        // the lowest floor is farther above, that one is taken, which lifts a point that has sunk
        // through.
        if (has_floor && hy < y - contact_reach) break;
        has_floor = true;
        floor_y = hy;
        if (hy < y - contact_reach) break;
    }
    // k is the ceiling's share of twice the clearance, and the floor gets the rest. With clearance
    // 200, pitch 0 gives 200 and 200, while pitch 512 gives 300 and 100.
    const s32 k = (2 * clearance * ((c.angle(0) + 1024) & 0xfff)) >> 11;
    s32 bounds = 0, new_y = 0;
    if (has_ceiling && y < ceiling_y + k) {
        new_y = ceiling_y + k;
        bounds = 1;
    }
    if (has_floor && floor_y - (2 * clearance - k) < y) {
        // Adding is enough because the sum is used only when one bound applied; with both, the
        // midpoint replaces it.
        new_y += floor_y - (2 * clearance - k);
        bounds += 1;
    }
    if (bounds == 1) {
        point.set_y((s16)new_y);
        return camera_flags::height_bound;
    }
    if (bounds == 2) {
        point.set_y((s16)((ceiling_y + floor_y) >> 1));
        return camera_flags::squeezed;
    }
    return 0;
}

// 1 when a wall stands between the eye and both the look-ahead point and the
// target itself.
GUEST_FUNCTION(0x8001a6b8, camera_view_blocked, (camera_state c) -> u32) {
    charge(ctx, 40);
    guest_frame_of<two_points_frame> frame(ctx);
    const short_vector ahead = frame->first(), own = frame->second();
    // In trail mode the test uses the previous eye instead of the current one.
    const u32 eye = c.has_flags(camera_flags::trail_mode) ? c.prev_eye_point_address() : c.eye_point_address();
    for (u32 i = 0; i < 3; ++i) ahead.set_v(i, (s16)(c.look_source(i) + c.look_ahead_vector(i)));
    const bool first = probe(ctx, c, c.look_source_address(), ahead.at);
    // If a wall already cuts off the look-ahead point, both sight lines start without the
    // look-ahead offset. Either line being clear is enough to answer 0.
    const u32 s = first ? c.look_source_address() : ahead.at;
    if (!probe(ctx, c, s, eye)) {
        return 0;
    }
    const gte_matrix target(ctx, c.target());
    for (u32 i = 0; i < 3; ++i) own.set_v(i, (s16)(target.t(i) + (first ? 0 : c.look_ahead_vector(i))));
    if (!probe(ctx, c, own.at, eye)) {
        return 0;
    }
    // The record now holds the hit of the second sight line. A normal steeper than about 45
    // degrees means a floor or ceiling, which does not count as blocking.
    return abs32(common_collision_result(ctx).normal(1)) <= wall_normal_limit ? 1 : 0;
}

// On a reset: the freest of 32 eyes around the look-at source, preferring
// the base yaw and the mode's pitch.
GUEST_FUNCTION(0x8001a87c, camera_choose_start_view, (camera_state c) -> void) {
    charge(ctx, 60);
    guest_frame_of<start_view_frame> frame(ctx);
    if (c.has_mode(mode_bits::fixed_eye)) {
        call<camera_set_points>(ctx, c.at,
                                c.has_mode(mode_bits::fixed_look_at) ? c.fixed_look_at_address() : c.look_source_address(),
                                c.fixed_eye_address());
        call<camera_trail_reset>(ctx, c.at);
        call<camera_stop_moves>(ctx, c.at);
    } else {
        const s32 mp = c.mode_angle(0);
        // Limits the preferred pitch to the searched range: 500 becomes 4096, 2000 becomes 3172,
        // and 3500 stays.
        const s32 preferred = mp < 1024 ? 4096 : mp < 3172 ? 3172 : mp;
        const s32 source_yaw = short_vector(ctx, c.angle_source()).y();
        const s32 base_yaw = c.mode_angle(1) == -1 ? source_yaw : (c.mode_angle(1) + source_yaw) & 0xfff;
        const u32 block = call<heap_alloc>(ctx, 8 * candidate_count, eye_candidates_tag);
        // Without a heap block the candidates stay on the stack.
        const u32 table = block != 0 ? block : frame->candidates().at;
        const short_vector angles = frame->angles();
        u32 index = 0;
        // Four pitches (3403, 3634, 3865, 4096) by eight yaws fill exactly 32 entries; changing
        // either step requires changing candidate_count.
        for (s32 pitch = 3403; pitch <= 4096; pitch += 231) {
            // The row weight falls from 6144 at the preferred pitch to 2048 about 924 units away.
            const s32 spread = 6144 - table_sine(ctx, (abs32(pitch - preferred) * 4539) >> 12);
            const s32 row = spread < 2048 ? 2048 : spread;
            for (s32 o = 0; o < 4096; o += 512, ++index) {
                charge(ctx, 30);
                const eye_candidate e = table_entry<eye_candidate>(ctx, table, index);
                angles.set_x((s16)pitch), angles.set_y((s16)((base_yaw + o) & 0xfff)), angles.set_z(0);
                call<camera_eye_from_angles>(ctx, c.at, angles.at, e.at);
                // The yaw weight is 4096 at the base yaw, 3072 directly opposite and 2048 at the
                // other six yaws.
                s32 w = abs32(table_cosine(ctx, o / 2));
                if (w < 3072) w = 3072;
                w = ((4096 - abs32(table_sine(ctx, o))) * w) >> 12;
                if (w < 2048) w = 2048;
                w = (w * row) >> 11;
                s32 score = c.distance();
                if (probe(ctx, c, c.look_source_address(), e.at)) {
                    const short_vector ep(ctx, e.at);
                    // Moves the candidate itself, so a winning blocked view is placed at its
                    // shortened position.
                    off_normal(ep, common_collision_result(ctx), -1);
                    score = root(ctx, squared_distance(short_vector(ctx, c.look_source_address()), ep));
                }
                // A free distance of 1000 scores 4000 at the base yaw and preferred pitch (weight
                // 12288), but 1500 at the lowest weight, 2048. The score is stored in 16 bits.
                e.set_score((s16)(score + ((score * w) >> 12)));
            }
        }
        u32 best = candidate_count - 1;
        // The strict comparison lets the higher index win a tie.
        for (s32 i = (s32)candidate_count - 2; i >= 0; --i)
            if (table_entry<eye_candidate>(ctx, table, (u32)i).score() > table_entry<eye_candidate>(ctx, table, best).score())
                best = (u32)i;
        call<camera_place>(ctx, c.at, 0u, table_entry<eye_candidate>(ctx, table, best).at, 0u);
        // Freed only after camera_place has been given the winner's address inside the block.
        if (block != 0) call<heap_free>(ctx, block);
    }
    c.set_distance(c.mode_distance());
    c.clear_flag_bits(camera_flags::choose_start_view);
}

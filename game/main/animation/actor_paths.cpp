// Actor paths: an actor bound to a ring of path zones (chained through the
// level ref at the head of each zone) lays routes through the ring onto its
// object track, one crossing point on the centre plane of each zone the route
// enters and the target last; its current zone follows the track's segments,
// and the zone that holds it sets its flags and model colour.
//
// Level data is outside input: every ring walk is bounded, and a link that
// resolves to nothing counts as no link (the zone is its own neighbour).
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/gte_matrix.h"
#include "game/records/level_ref.h"
#include "game/records/model_instance.h"
#include "game/records/track_record.h"
#include "game/records/view_item.h"
#include "game/records/zone.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 level_ref_zone_mask = 1u << level_ref_type::zone;
constexpr u32 flags_c_zone_bits = 0x1e;    // flags C bits a path zone sets
constexpr s32 hold_margin = 50;            // a clamped point nearer by less than this is not worth walking

u32 pack(s32 lo, s32 hi) { return (u32)(u16)lo | (u32)(u16)hi << 16; }

void load_vector(guest_context& ctx, s32 x, s32 y, s32 z) {
    gte_write_data(ctx, gte_vxy0, pack(x, y));
    gte_write_data(ctx, gte_vz0, (u32)(s32)(s16)z);
}

// The next zone along the ring: the linked zone, or the zone itself when it
// has no link or its link names nothing.
u32 next_zone(guest_context& ctx, u32 z) {
    if (level_ref(ctx, z).type() == 0) return z;
    const u32 n = call<level_ref_resolve>(ctx, z);
    return n != 0 ? n : z;
}

// Steps from `from` along the ring until `to`, at most the step limit
// (unreachable counts as the limit).
u32 steps_between(guest_context& ctx, u32 from, u32 to) {
    u32 n = 0;
    for (u32 z = from; z != to && n < path_ring_step_limit;) {
        charge(ctx, 6);
        const u32 next = call<path_zone_next>(ctx, z);
        if (next == z) return path_ring_step_limit;
        z = next;
        ++n;
    }
    return n;
}

// Squared distance of two s16 points, differences and sum as the game takes them.
u32 distance_squared(const s16 a[3], const s16 b[3]) {
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = (s16)(a[i] - b[i]);
        sum += (u32)(d * d);
    }
    return sum;
}

void read_point(const short_vector& v, s16 out[3]) {
    for (u32 i = 0; i < 3; ++i) out[i] = v.v(i);
}
void write_point(const short_vector& v, const s16 p[3]) {
    for (u32 i = 0; i < 3; ++i) v.set_v(i, p[i]);
}

// actor_follow_path's frame: the target widened to s32 for the zone test, the
// clamped final point and the point walked from zone to zone.
struct follow_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 2 * short_vector::record_size;
    GUEST_SUBRECORD(long_vector, target_long, 16);
    GUEST_SUBRECORD(short_vector, final_point, 28);
    GUEST_SUBRECORD(short_vector, walked, 36);
    using guest_record::guest_record;
};

void set_colour_a(guest_context& ctx, const game_object& o, s16 r, s16 g, s16 b) {
    const u32 item = o.model_instance() == 0 ? 0 : model_instance(ctx, o.model_instance()).view_item();
    if (item == 0) {
        log_printf("path: object %08x has a colour record but no model item\n", o.at);
        return;
    }
    const view_item v(ctx, item);
    v.set_intensity(0, r);
    v.set_intensity(1, g);
    v.set_intensity(2, b);
}
}  // namespace

// Binds the current actor to the first path zone of its entity's ref chain,
// starting in the ring's zone that holds the object.
GUEST_FUNCTION(0x80027b74, actor_path_attach, () -> void) {
    charge(ctx, 24);
    const game_object o(ctx, current_object(ctx));
    if (o.at == 0 || o.actor() == 0) return;
    const actor_record a(ctx, o.actor());
    a.set_path_flags(0);
    a.set_path_segment(0);
    a.set_path(0);
    a.set_path_zone(0);
    const u32 found = call<level_ref_find>(ctx, level_ref_zone_mask, (u32)zone_bits::path, 0u);
    if (found == 0) return;
    a.set_path(found);
    a.set_path_flags(a.path_flags() | actor_path_bits::following);
    const u32 holder = call<path_zone_find_containing>(ctx, found, o.position_address(0));
    call<actor_path_set_node>(ctx, holder != 0 ? holder : found);
}

GUEST_FUNCTION(0x80027c00, actor_path_set_node, (zone node) -> void) {
    charge(ctx, 5);
    const game_object o(ctx, current_object(ctx));
    if (o.at == 0 || o.actor() == 0) {
        log_printf("path: object %08x has no actor record\n", o.at);
        return;
    }
    actor_record(ctx, o.actor()).set_path_zone(node.at);
}

// The zone's effects on the current object: flags C bits, and for objects
// with a colour record flags D bit 0x8 and the model's colour A.
GUEST_FUNCTION(0x80027c14, path_zone_apply_effects, (zone z) -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const class_descriptor c(ctx, o.class_desc());
    const u32 fx = z.path_effects();
    const u32 m = c.flags_c() | ((fx & path_effect::flags_c) << 1);
    o.set_flags_c((o.flags_c() & ~flags_c_zone_bits) | m);
    if (o.colour() == 0) return;
    u32 d = c.flags_d();
    if (fx & path_effect::global_colour) {
        const u32 rg = global_colour(ctx);
        set_colour_a(ctx, o, (s16)rg, (s16)(rg >> 16), (s16)global_colour_b(ctx));
        d |= flags_d_bits::colour_unlinked;
    }
    o.set_flags_d((o.flags_d() & ~flags_d_bits::colour_unlinked) | d);
    if (fx & path_effect::zone_colour)
        set_colour_a(ctx, o, (s16)(z.colour(0) << 5), (s16)(z.colour(1) << 5), (s16)(z.colour(2) << 5));
}

// Back to the class's flags C and D; the model colour stays.
GUEST_FUNCTION(0x80027d14, path_zone_clear_effects, (zone) -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const class_descriptor c(ctx, o.class_desc());
    o.set_flags_c((o.flags_c() & ~flags_c_zone_bits) | c.flags_c());
    if (o.colour() != 0) o.set_flags_d((o.flags_d() & ~flags_d_bits::colour_unlinked) | c.flags_d());
}

// Lays a route to the target (3 s16) on the current object's track: straight
// when it has no path or the target lies in its zone, else through the
// crossing points of the zones between, the shorter way round the ring. A
// target outside the ring goes to the nearest point of the current zone, or
// holds when that gains less than 50 units.
GUEST_FUNCTION(0x80027d5c, actor_follow_path, (u32 mode, short_vector target) -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    call<object_track_reset>(ctx, mode);
    if (o.track() == 0) return;  // the reset has logged it
    const actor_record a(ctx, o.actor());
    if (o.actor() == 0 || !(a.path_flags() & actor_path_bits::following)) {
        call<object_track_append>(ctx, track_point(ctx, target.at), 1);  // a list of one point
        return;
    }
    const track_record tr(ctx, o.track());
    u32 cur = a.path_zone();
    guest_frame_of<follow_frame> f(ctx);
    const long_vector target_long = f->target_long();
    const short_vector final_point = f->final_point(), walked = f->walked();
    s16 t[3], start[3];
    read_point(target, t);
    for (u32 i = 0; i < 3; ++i) {
        target_long.set_v(i, t[i]);
        start[i] = tr.start(i);
    }
    u32 goal = call<path_zone_find_containing>(ctx, cur, target_long);
    u32 final_at = target.at;
    if (goal == 0) {
        call<zone_clamp_point>(ctx, cur, 0u, target, final_point);
        s16 clamped[3];
        read_point(final_point, clamped);
        const s32 d1 = (s32)call<fixed_sqrt>(ctx, distance_squared(start, t));
        const s32 d2 = (s32)call<fixed_sqrt>(ctx, distance_squared(clamped, t));
        if (d1 - d2 < hold_margin) {
            tr.set_flags(tr.flags() | track_bits::finished);
            write_point(final_point, start);
        }
        final_at = final_point.at;
        goal = cur;
    }
    if (goal == cur) {
        call<object_track_append>(ctx, final_at, 1u);
        a.set_path_flags(a.path_flags() & ~(actor_path_bits::route | actor_path_bits::backward));
        return;
    }
    write_point(walked, start);
    const bool backward = call<path_backward_shorter>(ctx, cur, goal) != 0;
    for (u32 steps = 0; cur != goal; ++steps) {
        charge(ctx, 12);
        const u32 n = backward ? call<path_zone_prev>(ctx, cur) : call<path_zone_next>(ctx, cur);
        if (n == cur || steps >= path_ring_step_limit) {
            log_printf("path: no way from zone %08x to zone %08x\n", cur, goal);
            break;
        }
        call<path_point_to_zone_plane>(ctx, cur, n, walked);
        call<object_track_append>(ctx, track_point(ctx, walked.at), 1);  // a list of one point
        cur = n;
    }
    call<object_track_append>(ctx, final_at, 1u);
    u16 flags = a.path_flags();
    flags = backward ? (u16)(flags | actor_path_bits::backward) : (u16)(flags & ~actor_path_bits::backward);
    a.set_path_segment(0);
    a.set_path_flags(flags | actor_path_bits::route);
}

// One zone on along a laid route each time the track's segment changes.
GUEST_FUNCTION(0x8002807c, actor_path_track_node, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    if (o.actor() == 0 || o.track() == 0) return;
    const actor_record a(ctx, o.actor());
    const track_record tr(ctx, o.track());
    const u16 both = actor_path_bits::following | actor_path_bits::route;
    if ((a.path_flags() & both) != both || (tr.flags() & track_bits::finished) || tr.segment() == a.path_segment())
        return;
    const u32 z = a.path_zone();
    a.set_path_zone((a.path_flags() & actor_path_bits::backward) ? call<path_zone_prev>(ctx, z)
                                                                 : call<path_zone_next>(ctx, z));
    a.set_path_segment(tr.segment());
}

GUEST_FUNCTION(0x80028138, actor_path_check_reached, () -> void) {
    charge(ctx, 12);
    const game_object o(ctx, current_object(ctx));
    if (o.actor() == 0) return;
    const actor_record a(ctx, o.actor());
    if (!(a.path_flags() & actor_path_bits::following)) return;
    const u32 z = a.path_zone();
    if (call<zone_contains_point>(ctx, o.position_address(0), z) != 0)
        call<path_zone_apply_effects>(ctx, z);
    else
        call<path_zone_clear_effects>(ctx, z);
}

// The first zone of the ring from `start` on that holds the point (3 s32).
GUEST_FUNCTION(0x800281a8, path_zone_find_containing, (u32 start, long_vector point) -> u32) {
    charge(ctx, 10);
    if (start == 0) return 0;
    u32 z = start;
    for (u32 steps = 0; steps < path_ring_step_limit; ++steps) {
        charge(ctx, 8);
        if (call<zone_contains_point>(ctx, point.at, z) != 0) return z;
        const u32 n = call<path_zone_next>(ctx, z);
        if (n == start || n == z) return 0;
        z = n;
    }
    log_printf("path: ring from zone %08x does not close\n", start);
    return 0;
}

// Moves the point along zone A's local z axis onto the plane through zone B's
// centre across B's local x axis.
GUEST_FUNCTION(0x8002820c, path_point_to_zone_plane, (zone za, zone zb, short_vector point) -> void) {
    charge(ctx, 60);
    s16 p[3];
    read_point(point, p);
    // Rows: B's centre, the point, A's z axis; times B's x axis.
    const s32 rows[9] = {(s16)zb.centre(0), (s16)zb.centre(1), (s16)zb.centre(2), p[0], p[1], p[2],
                         za.rotation(6), za.rotation(7), za.rotation(8)};
    gte_write_control(ctx, gte_r11r12, pack(rows[0], rows[1]));
    gte_write_control(ctx, gte_r13r21, pack(rows[2], rows[3]));
    gte_write_control(ctx, gte_r22r23, pack(rows[4], rows[5]));
    gte_write_control(ctx, gte_r31r32, pack(rows[6], rows[7]));
    gte_write_control(ctx, gte_r33, (u32)rows[8]);
    load_vector(ctx, zb.rotation(0), zb.rotation(1), zb.rotation(2));
    gte_command(ctx, gte_mvmva_rt_v0);
    const s32 c = (s32)gte_read_data(ctx, gte_mac1), pn = (s32)gte_read_data(ctx, gte_mac1 + 1),
              d = (s32)gte_read_data(ctx, gte_mac1 + 2);
    const s32 numerator = (c - pn) * 4096;
    if (d == 0) guest_break(ctx, path_point_to_zone_plane::address);
    const s32 t = guest_sdiv(numerator, d).quot;
    // P + t x D: the interpolation from P toward P + D.
    gte_write_data(ctx, gte_ir0, (u32)t);
    for (u32 i = 0; i < 3; ++i) {
        gte_write_data(ctx, gte_ir1 + (int)i, (u32)(s32)p[i]);
        gte_write_control(ctx, gte_rfc + (int)i, (u32)(p[i] + rows[6 + i]));
    }
    gte_command(ctx, gte_intpl);
    for (u32 i = 0; i < 3; ++i) p[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
    write_point(point, p);
}

// The zone before this one: the zone whose next it is (itself without a link).
GUEST_FUNCTION(0x80028350, path_zone_prev, (u32 z) -> u32) {
    charge(ctx, 10);
    u32 w = z;
    for (u32 steps = 0; steps < path_ring_step_limit; ++steps) {
        charge(ctx, 8);
        const u32 n = next_zone(ctx, w);
        if (n == z) return w;
        if (n == w) break;
        w = n;
    }
    log_printf("path: zone %08x has no zone before it\n", z);
    return z;
}

GUEST_FUNCTION(0x800283a8, path_zone_next, (u32 z) -> u32) {
    charge(ctx, 8);
    return next_zone(ctx, z);
}

// 1 when `to` is fewer steps away against the ring order than along it.
GUEST_FUNCTION(0x800283d8, path_backward_shorter, (u32 from, u32 to) -> u32) {
    charge(ctx, 12);
    const u32 ahead = steps_between(ctx, from, to);
    const u32 back = steps_between(ctx, to, from);
    return back < ahead ? 1 : 0;
}

// The point pulled inside three quarters of the zone's half extents, in the
// zone's own frame.
GUEST_FUNCTION(0x80028478, zone_clamp_point, (zone z, u32, short_vector point, short_vector out) -> void) {
    charge(ctx, 60);
    s16 p[3];
    read_point(point, p);
    const gte_matrix r(ctx, z.matrix());
    gte_set_rotation(ctx, r);
    load_vector(ctx, (s16)(p[0] - (s16)z.centre(0)), (s16)(p[1] - (s16)z.centre(1)), (s16)(p[2] - (s16)z.centre(2)));
    gte_command(ctx, gte_mvmva_rt_v0);
    s16 local[3];
    for (u32 i = 0; i < 3; ++i) {
        local[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
        const u16 e = (u16)z.half_extent(i);
        const s16 limit = (s16)((e >> 1) + (e >> 2));
        if (local[i] > limit)
            local[i] = limit;
        else if (local[i] < -limit)
            local[i] = (s16)-limit;
    }
    call<gte_load_rotation_transposed>(ctx, z.matrix());
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + (int)i, (u32)z.centre(i));
    load_vector(ctx, local[0], local[1], local[2]);
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
}

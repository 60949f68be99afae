// Floors under objects and points, and the ground step that keeps a moving
// object on them. The contacts come sorted by height from
// ground_contacts_collect: entry 0 is the highest (smallest y).
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"

namespace {
// Picks a floor out of the contacts gathered along a vertical line and corrects a moving object's
// position to it. object_ground_follow fills the shared ground_follow_scratch with a height span
// and a probe point, then alternates ground_contact_select, which judges the contacts, with
// ground_probe_slide, which moves the probe sideways off a steep slope. ground_contact_slope_set
// leaves the chosen contact and its slope in that scratch, so it has to run before a slide. The y
// axis points down: a larger y is lower, and a positive y velocity is a fall.
constexpr u32 character_controller = 0x1;  // object byte +54
constexpr u32 character_mode = 0x100;
// The first of these turns off two things: the early test of the last ground polygon and the
// snap_reach allowance. Its namesake in flags_d turns off just the early test.
constexpr u32 flags_c_no_ground_test = 0x800, flags_c_ground_left = 0x10000, flags_c_held_off_edge = 0x80000;
constexpr u32 flags_d_stands_on_surfaces = 0x400, flags_d_no_ground_test = 0x800000, flags_d_group_floor = 0x2000000;
constexpr s32 snap_reach = 40;  // a falling object snaps onto a floor this far below it
// The limit is checked after a selection and before a slide, so four slides mean up to five
// selections.
constexpr u32 most_retries = 4;
// Two floor_ref values that are not polygon addresses and so must not reach polygon_vertical_test,
// which reads a map polygon at the address it is given.
constexpr u32 polygon_none = 0, polygon_object = 0xffffffff;

// The index is a rank by height, resolved through ground_contact_order; the contacts themselves
// stay unsorted in ground_contacts.
collision_result sorted_contact(guest_context& ctx, u32 i) { return collision_result(ctx, ground_contact_order(ctx, i)); }
s16 height(guest_context& ctx, u32 i) { return sorted_contact(ctx, i).point(1); }
u32 bounded(u32 n) { return n < ground_contacts_max ? n : ground_contacts_max; }

// ground_probe_slide's frame: the horizontal normal, normalised in place.
struct slide_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(long_vector, normal, 16);
    using guest_record::guest_record;
};
}  // namespace

// The contact nearest in height to the point, floors only (no ceilings, no
// level surfaces); the first of equal distances (the higher) wins. The object
// (when given) is left out of the object test and gets the floor as its
// ground record.
GUEST_FUNCTION(0x80069fc4, floor_under_point_find, (u32 object, u32 point) -> u32) {
    // The result points into the shared contact slots, so the next ground_contacts_collect
    // overwrites it; 0 means that no floor was found. The distance counts both ways, so a floor
    // above the point can win over one further below.
    charge(ctx, 30);
    const short_vector q = floor_query_point(ctx);
    // A zero point means the object's own position, so object and point must not both be zero.
    const u32 from = point != 0 ? point : game_object(ctx, object).position_address(0);
    q.set_x((s16)long_vector(ctx, from).x()), q.set_y((s16)long_vector(ctx, from).y());
    q.set_z((s16)long_vector(ctx, from).z());
    const u32 n = bounded(call<ground_contacts_collect>(ctx, q, 1u, object));
    u32 best = 0xffff, chosen = 0;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 10);
        const collision_result c = sorted_contact(ctx, i);
        if (c.flags() & (contact_bits::ceiling | contact_bits::level_surface)) continue;
        const s32 d = (s32)q.y() - c.point(1);
        const u32 distance = (u32)(d < 0 ? -d : d) & 0xffff;
        if (distance < best) best = distance, chosen = c.at;
    }
    // When nothing was found the ground record keeps its earlier contact.
    if (chosen != 0 && object != 0) {
        const u32 ground = game_object(ctx, object).ground();
        if (ground != 0) call<mem_copy>(ctx, ground, chosen, (u32)collision_result::record_size);
    }
    return chosen;
}

// Makes the contact the chosen one and stores its slope, looked up from the y part of its normal
// (4096 is a length of 1). Ceilings use the opposite sign, so a floor normal of -4096 and a
// ceiling normal of 4096 both give index 8192 and share one slope scale.
GUEST_FUNCTION(0x8006ae2c, ground_contact_slope_set, (collision_result contact) -> void) {
    charge(ctx, 12);
    const ground_follow_work w = ground_follow_scratch(ctx);
    w.set_chosen(contact.at);
    const s32 c = contact.normal(1);
    s32 index = (contact.flags() & contact_bits::ceiling) ? 4096 + c : 4096 - c;
    // Rounding can leave a normal slightly too long: -4097 on a floor would give 8193, one past
    // the last index used.
    index = index < 0 ? 0 : index > 8192 ? 8192 : index;
    w.set_slope((u32)(s32)arccos_table(ctx, (u32)index));
}

// Moves the probe point across the slope of the chosen contact, by the gap
// to the target height times the slope's cotangent, and at least 2 units.
GUEST_FUNCTION(0x8006aed8, ground_probe_slide, (short_vector probe, s32 target) -> void) {
    // Needs the chosen contact and slope of the selection just made. The probe's y is left alone;
    // the next selection judges the new place.
    charge(ctx, 40);
    const ground_follow_work w = ground_follow_scratch(ctx);
    const collision_result c(ctx, w.chosen());
    // Positive when the target is below a floor or above a ceiling, the two cases in which the
    // caller slides.
    const s32 gap = (c.flags() & contact_bits::ceiling) ? c.point(1) - target : target - c.point(1);
    // A full turn is 4096, so this is 90 degrees less the slope. Its sine over its cosine is then
    // the cotangent of the slope.
    const u32 r = (1024 - w.slope()) & 0xfff;
    const u32 entry = sine_cosine_table(ctx, r);
    const s32 sine = (s16)entry, cosine = (s16)(entry >> 16);
    // The cosine is zero for a level contact, which has no direction to slide in. The caller
    // slides for slopes over 45 degrees.
    if (cosine == 0) guest_break(ctx, ground_probe_slide::address);
    const s32 a = guest_sdiv((s32)guest_sll((u32)sine, 12), cosine).quot;
    // With a cotangent of 2048 (0.5) and a gap of 100 the step is 50. A gap of 1 would give 0, and
    // the retry would test the same place again, hence the minimum of 2 in either direction.
    s32 s = guest_sra(a * gap, 12);
    if (a >= 0) s = s < 2 ? 2 : s;
    else s = s > -2 ? -2 : s;
    guest_frame_of<slide_frame> f(ctx);
    const long_vector n = f->normal();
    // Dropping y before normalising makes the step's horizontal length equal to s however steep
    // the contact is.
    n.set_x(c.normal(0)), n.set_y(0), n.set_z(c.normal(2));
    call<vector_normalize>(ctx, n, n);
    probe.set_x((s16)(probe.x() + guest_sra(n.x() * s, 12)));
    probe.set_z((s16)(probe.z() + guest_sra(n.z() * s, 12)));
}

// The choice of floor among the sorted contacts within the object's span
// (ground_follow_scratch: bottom, top, probe point). See ground_follow::.
GUEST_FUNCTION(0x8006a574, ground_contact_select, (game_object o, u32 count, u32, u32 velocity) -> u32) {
    // Returns ground_follow bits and may change the span, the probe height, the chosen contact and
    // the slope in the scratch. A result without found asks the caller to slide, hold or give up.
    charge(ctx, 30);
    const ground_follow_work w = ground_follow_scratch(ctx);
    const u32 n = bounded(count);
    if (n == 0) return ground_follow::nothing_below;
    auto flags = [&](u32 i) { return sorted_contact(ctx, i).flags(); };
    u32 f = 0;
    if (w.mode() & character_mode) {
        // A character's span is kept below the first ceiling reaching into it.
        const class_descriptor cd(ctx, o.class_desc());
        const s32 limit = w.bottom() + probe_point(ctx, cd.probe()).offset(1);
        // The contacts are sorted, so k ends as the lowest one above the limit; the walk below
        // then goes upward from it and meets the lowest ceiling first.
        s32 k = -1;
        for (u32 i = 0; i < n; ++i)
            if (height(ctx, i) < limit) k = (s32)i;
        if (k >= 0 && height(ctx, (u32)k) > w.top()) {
            for (s32 i = k; i >= 0 && height(ctx, (u32)i) > w.top(); --i) {
                charge(ctx, 6);
                if (!(flags((u32)i) & contact_bits::ceiling)) continue;
                call<ground_contact_slope_set>(ctx, sorted_contact(ctx, (u32)i));
                // The caller has to slide the probe out from under this ceiling first, so no floor
                // is looked for in this pass.
                if (w.slope() > slope_45_degrees) return ground_follow::steep_ceiling;
                // Span and probe move down together until the top touches the ceiling: with the
                // top at 100, the bottom at 300 and a ceiling at 130, they become 130 and 330.
                const s32 d = height(ctx, (u32)i) - w.top();
                w.set_probe_y((s16)(w.probe_y() + d));
                w.set_top(w.top() + d);
                w.set_bottom(w.bottom() + d);
                break;
            }
        }
    }
    // Splits the contacts: those before t are above the top of the span, those from t on are level
    // with it or lower.
    u32 t = 0;
    while (t < n && height(ctx, t) < w.top()) ++t;
    // Looks upward from the top for the nearest contact that is not a ceiling. If it is a level
    // surface, the whole span is beneath it, so all three surface bits are set; an ordinary floor
    // there hides any surface higher up.
    for (u32 i = t; i-- > 0;) {
        if (flags(i) & contact_bits::ceiling) continue;
        if (flags(i) & contact_bits::level_surface) {
            w.set_level_surface((u16)height(ctx, i));
            f |= ground_follow::surface_in_span | ground_follow::surface_reached | ground_follow::surface_above;
        }
        break;
    }
    if (t == n) return f | ground_follow::nothing_below;
    u32 floor = n;
    // Goes down to the first ordinary floor and notes level surfaces on the way, the last one
    // replacing earlier ones. Such a surface ends the search just for objects flagged to stand on
    // it.
    for (u32 i = t; i < n; ++i) {
        charge(ctx, 6);
        const u32 fl = flags(i);
        if (fl & contact_bits::ceiling) continue;
        if (!(fl & contact_bits::level_surface)) {
            floor = i;
            break;
        }
        const s16 h = height(ctx, i);
        w.set_level_surface((u16)h);
        f |= ground_follow::surface_in_span;
        if (w.bottom() >= h) f |= ground_follow::surface_reached;
        if (o.has_flags_d(flags_d_stands_on_surfaces)) {
            floor = i;
            break;
        }
    }
    if (floor == n) return f | ground_follow::nothing_below;
    call<ground_contact_slope_set>(ctx, sorted_contact(ctx, floor));
    const s16 h = height(ctx, floor);
    // Zero or more means that the probe is on the floor or has sunk through it.
    s32 m = w.probe_y() - h;
    const s32 vy = long_vector(ctx, velocity).y();
    if (w.slope() <= slope_45_degrees) {
        f |= ground_follow::found;
        // Falling with the probe at 200, a floor at 230 gives -30 + 40 = 10 and is snapped to; a
        // floor at 250 gives -10, so it is found but the object keeps falling.
        if (!o.has_flags_c(flags_c_no_ground_test) && vy > 0) m += snap_reach;
        if (m >= 0) {
            w.set_probe_y(h);
            // A rising object is still lifted out of the floor but does not count as standing on
            // it.
            if (vy >= 0) f |= ground_follow::placed;
        }
    } else {
        // A steep floor never snaps. At or above it the step is accepted as it is; below it found
        // stays unset, which makes the caller slide and try again.
        f |= m <= 0 ? ground_follow::found | ground_follow::steep_floor : ground_follow::below_steep_floor;
    }
    return f;
}

// The ground step after a move: finds the floor in the span between the
// reference height and the new one (less the class height), slides off steep
// slopes (at most four retries), snaps onto the floor and refreshes the
// ground record; without a floor the object is held where it was.
GUEST_FUNCTION(0x8006a108, object_ground_follow, (u32 object, u32 position, u32 reference, u32 velocity) -> u32) {
    charge(ctx, 40);
    const game_object o(ctx, object);
    const ground_follow_work w = ground_follow_scratch(ctx);
    const ground_record g(ctx, o.ground());
    // The early test tries the last ground polygon alone and saves the full collection while the
    // object stays over it. Characters skip it because their selection also needs the ceilings.
    w.set_test_ground_first(0);
    if (o.object_flags() & character_controller) {
        w.set_mode(character_mode);
    } else {
        w.set_mode(0);
        if (!o.has_flags_c(flags_c_no_ground_test) && g.floor_ref() != polygon_none &&
            g.floor_ref() != polygon_object && !o.has_flags_d(flags_d_no_ground_test))
            w.set_test_ground_first(1);
    }
    // A selection can end without choosing a contact, and the tests of chosen below would then
    // read one left by an earlier call.
    w.set_chosen(0);
    for (u32 i = 0; i < 3; ++i) {
        const s16 v = (s16)guest_read32(ctx, position + 4 * i);
        w.set_target(i, v), w.set_probe(i, v);
    }
    o.set_flags_c(o.flags_c() & ~(flags_c_ground_left | flags_c_held_off_edge));
    const short_vector ref(ctx, reference);
    const s32 r = ref.y(), y = w.target(1);
    // The span covers the whole vertical move, so a floor passed within one step is still seen.
    // Going from 100 to 160 with a class height of 50 gives a bottom of 160 and a top of 50.
    w.set_bottom(r > y ? r : y);
    w.set_top((r < y ? r : y) - class_descriptor(ctx, o.class_desc()).height());

    const short_vector probe(ctx, w.probe_point_address());
    u32 f = 0, n = 0;
    for (u32 retries = 0;; ++retries) {
        charge(ctx, 20);
        bool tested = false;
        if (w.test_ground_first() == 1 &&
            call<polygon_vertical_test>(ctx, g.floor_ref(), probe, ground_contacts.address_of(0)) != 0) {
            // Fills the order table as the collection would, since the selection reads contacts
            // through it.
            ground_contact_order.set(ctx, 0, ground_contacts.address_of(0));
            n = 1, tested = true;
        }
        if (!tested) n = bounded(call<ground_contacts_collect>(ctx, probe, 1u, object));
        f = call<ground_contact_select>(ctx, o, n, reference, velocity);
        // With no floor to stand on, the lowest contact that is not a ceiling decides: an unheld
        // floor lets the object go, otherwise an object that had ground is held.
        if (f & ground_follow::nothing_below) {
            u32 lowest = 0;
            for (u32 i = n; i-- > 0;)
                if (!(sorted_contact(ctx, i).flags() & contact_bits::ceiling)) {
                    lowest = sorted_contact(ctx, i).at;
                    break;
                }
            if (lowest != 0 && (collision_result(ctx, lowest).flags() & contact_bits::unheld_floor))
                f |= ground_follow::found;
            else if (g.floor_ref() != polygon_none)
                f |= ground_follow::held;
        } else if (w.chosen() != 0 && (collision_result(ctx, w.chosen()).flags() & contact_bits::unheld_floor)) {
            f |= ground_follow::found;
        }
        if ((f & (ground_follow::found | ground_follow::held)) || retries >= most_retries) break;
        if (f & ground_follow::steep_ceiling) call<ground_probe_slide>(ctx, probe, w.top());
        else if (f & ground_follow::below_steep_floor) call<ground_probe_slide>(ctx, probe, (s32)w.probe_y());
    }

    if (f & ground_follow::found) {
        const bool unheld = (f & ground_follow::nothing_below) ||
                            (w.chosen() != 0 && (collision_result(ctx, w.chosen()).flags() & contact_bits::unheld_floor));
        // The object keeps the position it moved to and loses its ground, so the next step starts
        // without a polygon to test first.
        if (unheld) {
            g.set_floor_ref(polygon_none);
            f &= ~ground_follow::placed;
        } else {
            // Here found came from the selection, which stores a contact before setting it, so
            // chosen is not zero.
            const collision_result chosen(ctx, w.chosen());
            if ((f & ground_follow::placed) && call<object_group_enabled>(ctx, chosen.flags()) != 0)
                o.set_flags_d(o.flags_d() | flags_d_group_floor);
            else
                o.set_flags_d(o.flags_d() & ~flags_d_group_floor);
            call<mem_copy>(ctx, g.at, chosen.at, (u32)collision_result::record_size);
            for (u32 i = 0; i < 3; ++i) guest_write32(ctx, position + 4 * i, (u32)(s32)w.probe(i));
        }
    } else {
        // Reached also when the retries run out on a steep slope.
        f |= ground_follow::held;
    }
    if (f & ground_follow::held) {
        // No contact was copied on this path, so the record still describes the ground from before
        // the move.
        if (g.floor_ref() != polygon_none && !(g.floor_flags() & contact_bits::unheld_floor)) {
            long_vector(ctx, position).set_x(ref.x());
            long_vector(ctx, position).set_z(ref.z());
            o.set_flags_c(o.flags_c() | flags_c_held_off_edge);
        }
        // Just a descent is undone: from 100 to 130 the object returns to 100 and counts as
        // placed, while a rise from 130 to 100 stands.
        if (ref.y() < w.probe_y()) {
            long_vector(ctx, position).set_y(ref.y());
            f |= ground_follow::placed;
        }
    }
    if (f & (ground_follow::surface_in_span | ground_follow::surface_reached | ground_follow::surface_above))
        g.set_contact_value(w.level_surface());
    return f;
}

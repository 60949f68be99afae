// The Bezier path mover's routines and their rows. A path without nodes, a
// segment past the path's end or a node number beyond the area's group
// leaves the mover standing (logged once per creation, on the update that
// would have snapped it); the nearest-node distances are summed in 32 bits
// as the game does; a message table word that is not one of the handler's
// cases runs as the image's code.
#include "game/overlays/path_mover/path_mover.h"

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/curve_item.h"
#include "game/records/game_object.h"
#include "game/records/level_group.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace bezier_mover;

namespace {

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
bezier_mover_block block_of(guest_context& ctx, const game_object& o) { return bezier_mover_block(ctx, o.private_block()); }

// The current area's type-2 group: node entries and vertices.
link_group area_group(guest_context& ctx) {
    // The area number in the current map's header is the index into the level's table of link
    // groups, so the result changes with the area and is looked up afresh on each use.
    const map_data level(ctx, level_data_pointer(ctx));
    const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    return table_entry<link_group>(ctx, level_group_table(ctx, level.link_groups()).groups(), (u32)area);
}

// The vertex numbers of the node that starts segment `s`, 0 when the node
// number lies beyond the group.
u32 segment_vertices(guest_context& ctx, const link_group& g, const curve_item& path, u32 s) {
    // A path is a list of 16-bit node numbers, hence the step of two bytes. Callers must keep the
    // segment below the path's total, since it is not checked here.
    const u32 node = guest_read16(ctx, path.links() + 2 * s);
    if (node >= g.entry_count()) return 0;
    return area_link(ctx, g.entries() + area_link_size * node).vertices();
}
// Entries 0 to 3 of a list are the four control points of a segment, with 0 its start and 3 its
// end.
u16 vertex_number(guest_context& ctx, u32 list, u32 k) { return guest_read16(ctx, list + 2 * k); }

struct update_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_SUBRECORD(long_vector, tangent, 28);
    using guest_record::guest_record;
};

// Places and turns the mover on segment s at fraction f; false when its
// data leaves it nowhere to stand.
bool place_on_curve(guest_context& ctx, const game_object& o, const bezier_mover_block& p, const curve_item& path,
                    u32& list) {
    const link_group g = area_group(ctx);
    // The curve position holds the segment above bit 12 and the fraction in the low 12 bits:
    // 0x2800 is segment 2 at 0x800, halfway along it.
    const s32 s = p.curve() >> 12, f = p.curve() & 0xfff;
    // A negative segment turns into a huge unsigned number and fails the same test as one past the
    // end. The list found here is also handed back, because the advance compares its end points
    // when the path wraps.
    list = (u32)s < path.total() ? segment_vertices(ctx, g, path, (u32)s) : 0;
    if (list == 0) {
        if (p.flags() & bezier_mover_bits::snap)
            log_printf("path mover %08x: segment %d of its path (%u nodes) has no node here; it stands\n", o.at, s,
                       path.total());
        p.set_flags((u8)(p.flags() & ~bezier_mover_bits::snap));
        return false;
    }
    s32 x[4], y[4], z[4];
    for (u32 k = 0; k < 4; ++k) {
        const short_vector v = table_entry<short_vector>(ctx, g.vertices(), vertex_number(ctx, list, k));
        x[k] = v.x(), y[k] = v.y(), z[k] = v.z();
    }
    guest_frame_of<update_frame> frame(ctx);
    const long_vector at = frame->point();
    at.set_x(call<bezier_cubic>(ctx, x[0], x[1], x[2], x[3], f));
    at.set_y(call<bezier_cubic>(ctx, y[0], y[1], y[2], y[3], f));
    at.set_z(call<bezier_cubic>(ctx, z[0], z[1], z[2], z[3], f));
    // A snap puts the mover exactly on the curve. Otherwise it goes halfway from where it stands
    // to the curve point, which smooths the motion: a curve x of 100 and a current x of 60 give
    // 80. The sum is made unsigned so that it wraps, then halved as a signed value.
    if (p.flags() & bezier_mover_bits::snap) {
        p.set_flags((u8)(p.flags() & ~bezier_mover_bits::snap));
    } else {
        at.set_x((s32)((u32)at.x() + (u32)o.position_x()) >> 1);
        at.set_y((s32)((u32)at.y() + (u32)o.position_y()) >> 1);
        at.set_z((s32)((u32)at.z() + (u32)o.position(2)) >> 1);
    }
    const u8 variant = entity_record(ctx, o.entity()).variant();
    // The test keeps the index inside the two variants that have a lift; others stay at the
    // computed height. The lift is added after the halving, so it is applied in full.
    if (variant < 2) at.set_y(at.y() + variant_lift[variant]);
    call<object_set_position>(ctx, o, at, 0u);
    const motion_record m(ctx, o.motion());
    // All three angles start from 0, so one that the turn below does not write holds no old value.
    for (u32 k = 0; k < 3; ++k) m.set_angle(k, 0);
    const long_vector t = frame->tangent();
    t.set_x(call<bezier_tangent>(ctx, x[0], x[1], x[2], x[3], f));
    // With its height zeroed, the tangent gives a level heading, so the mover does not tilt on a
    // climbing curve. Measuring from the zero vector turns the tangent itself into the direction.
    t.set_y(0);
    t.set_z(call<bezier_tangent>(ctx, z[0], z[1], z[2], z[3], f));
    call<angles_toward_point>(ctx, zero_vector, t, m.angle_address(0), 0u);
    m.set_commands(m.commands() | turned);
    return true;
}

// Advances the curve position and wraps it at either end of the path; a
// wrap onto a segment that does not continue the last one snaps.
void advance(guest_context& ctx, const game_object& o, const bezier_mover_block& p, const curve_item& path, u32 list) {
    // Speed is added in units of 1/4096 of a segment. On a path of 5 segments the full length is
    // 20480: position 20400 at speed 200 reaches 20600 and wraps to 120, while position 100 at
    // speed -200 reaches -100 and wraps to 20380, in segment 4.
    const s32 speed = p.speed();
    const s32 full = (s32)path.total() << 12;
    s32 t = (s32)((u32)p.curve() + (u32)speed);
    p.set_curve(t);
    const link_group g = area_group(ctx);
    if (speed < 0 && t < 0) {
        t += full;
        p.set_curve(t);
        const u32 next = segment_vertices(ctx, g, path, (u32)(t >> 12));
        // Moving backward, the new segment must end at the vertex where the old one began. Vertex
        // numbers are compared, not positions, so two vertices at the same place under different
        // numbers still count as a break and cause a snap.
        if (next == 0 || vertex_number(ctx, next, 3) != vertex_number(ctx, list, 0))
            p.set_flags((u8)(p.flags() | bezier_mover_bits::snap));
    } else if (speed >= 0 && t >= full) {
        t -= full;
        p.set_curve(t);
        const u32 next = segment_vertices(ctx, g, path, (u32)(t >> 12));
        // Moving forward, the test is mirrored: the new segment has to start at the vertex where
        // the old one ended. On a closed loop this holds and the motion stays smooth. On an open
        // path the snap prevents the mover from being averaged between the two ends.
        if (next == 0 || vertex_number(ctx, next, 0) != vertex_number(ctx, list, 3))
            p.set_flags((u8)(p.flags() | bezier_mover_bits::snap));
    }
    held_sound_start(ctx, p.sound(), travel_sound, o.position_address(0));
}

// A message may concern an entity whose object does not exist. The halt bits then go into the
// entity record's flags instead of the object's.
u32 flags_word(const entity_record& entity, u32 object) {
    return object != 0 ? game_object(*entity.ctx, object).flags_a_address() : entity.flags_address();
}

}  // namespace

// Prepares the current object: its size and collision flags by variant, the nearest node of its
// path as the starting place, and its speed. A mover without a path keeps a path of 0, which makes
// the update skip both placing and advancing.
void bezier_mover_create(guest_context& ctx, const path_mover_layout& l) {
    charge(ctx, 50);
    const game_object o = current(ctx);
    const bezier_mover_block p = block_of(ctx, o);
    const entity_record e(ctx, o.entity());
    const u32 height = l.image.address(l.height);
    // The height word belongs to the image, not to this object, so movers in the same image share
    // it. Variants other than 0 and 1 leave it as it is.
    if (e.variant() == 0) {
        guest_write16(ctx, height, (u16)low_height);
    } else if (e.variant() == 1) {
        guest_write16(ctx, height, 0);
        o.set_radius(variant_radius);
        o.set_radius_squared(variant_radius * variant_radius);
    }
    const collision_body body(ctx, o.collision_body());
    body.set_summary((u16)(body.summary() | body_flag));
    const collision_prim prim(ctx, body.prims());
    prim.set_flags((u16)(prim.flags() | prim_set));
    // The bits are set first and cleared second, so a bit present in both masks would end up
    // clear.
    prim.set_flags((u16)(prim.flags() & ~prim_clear));
    prim.set_surface_flags(prim.surface_flags() | prim_surface);
    p.set_path(call<level_ref_find>(ctx, path_mask, no_filter, 0u));
    if (p.path() != 0) {
        // The search goes through the routine's address in the image rather than a direct call.
        // The low 8 bits of its answer are kept as the node, and the position starts at the
        // beginning of that segment: node 3 gives 0x3000.
        const u32 k = call_address(ctx, l.image.address(l.nearest), o.position_address(0), p.path());
        p.set_node((u8)k);
        p.set_curve((s32)((k & 0xff) << 12));
    } else {
        p.set_node(0);
        p.set_curve(0);
    }
    // Without the snap, the first update would place the mover halfway between its creation point
    // and the curve.
    p.set_flags((u8)(p.flags() | bezier_mover_bits::snap));
    // A setting of 0 selects the default speed. The division is signed, so a negative setting
    // sends the mover backward along the path.
    const s16 setting = (s16)e.state_a_low();
    p.set_speed((s16)(setting != 0 ? guest_sdiv(setting, speed_divisor).quot : default_speed));
    p.set_sound(-1);
}

// Compares the point with the first vertex of each segment and returns the segment's index, or
// no_node when the path is empty or none of its nodes lies in the group.
u32 bezier_path_nearest_node(guest_context& ctx, const long_vector& point, u32 path) {
    charge(ctx, 10);
    const curve_item c(ctx, path);
    const u32 n = c.total();
    if (n == 0) return no_node;
    const link_group g = area_group(ctx);
    u32 best = no_node, best_d = 0;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 20);
        const u32 list = segment_vertices(ctx, g, c, i);
        if (list == 0) continue;  // a node beyond the group is no candidate
        const short_vector v = table_entry<short_vector>(ctx, g.vertices(), vertex_number(ctx, list, 0));
        const u32 dx = (u32)v.x() - (u32)point.x(), dy = (u32)v.y() - (u32)point.y(), dz = (u32)v.z() - (u32)point.z();
        const u32 d = dx * dx + dy * dy + dz * dz;
        // The first candidate is taken whatever its distance. After that a strict comparison keeps
        // the earlier of two equals: distances 50, 20, 20 give index 1.
        if (best == no_node || d < best_d) best = i, best_d = d;
    }
    return best;
}

// The mover is placed at the stored position first and advanced afterwards, so the new position
// shows on the next update.
void bezier_mover_update(guest_context& ctx) {
    charge(ctx, 80);
    const game_object o = current(ctx);
    const bezier_mover_block p = block_of(ctx, o);
    if (p.path() != 0) {
        const curve_item path(ctx, p.path());
        u32 list = 0;
        if (place_on_curve(ctx, o, p, path, list)) {
            // A halted mover has still been placed above, so it goes on easing toward its curve
            // point while its position on the path stands still and its sound stops.
            if (o.has_flags_a(halt_a | halt_b) || (p.flags() & bezier_mover_bits::halt))
                held_sound_stop(ctx, p.sound());
            else
                advance(ctx, o, p, path, list);
        }
    }
    // A contact halt lasts for one update and must be raised again by a new contact event to hold
    // the mover. The report bit is left alone for the group controller to collect.
    p.set_flags((u8)(p.flags() & ~bezier_mover_bits::halt));
}

u32 bezier_mover_message(guest_context& ctx, const path_mover_layout& l, const entity_record& entity, u32 object,
                         u32 message) {
    charge(ctx, 10);
    if (message >= message_count) return 0;
    const u32 word = guest_read32(ctx, l.image.address(l.message_table + 4 * message));
    s32 which = -1;
    // The table word is compared with the address of each known case, and the position of the
    // match selects the action below. The loop does not stop at a match, so the last of several
    // equal cases would win.
    for (u32 k = 0; k < message_count; ++k)
        if (word == l.image.address(l.cases[k])) which = (s32)k;
    if (which < 0) {
        call_address(ctx, word, entity.at, object, message);
        return 0;
    }
    const u32 f = flags_word(entity, object);
    switch (which) {
    case 0: guest_write32(ctx, f, guest_read32(ctx, f) | halt_a); break;
    case 1: guest_write32(ctx, f, guest_read32(ctx, f) & ~halt_a); break;
    case 2: guest_write32(ctx, f, guest_read32(ctx, f) | halt_b); break;
    case 3: guest_write32(ctx, f, guest_read32(ctx, f) & ~halt_b); break;
    // The remaining cases reverse the direction of travel. The speed is kept in the object's
    // private block, so without an object there is nothing to change.
    default:
        if (object != 0) {
            const bezier_mover_block p(ctx, game_object(ctx, object).private_block());
            p.set_speed((s16)-p.speed());
        }
    }
    return 0;
}

void bezier_mover_event(guest_context& ctx, const object_event& event) {
    charge(ctx, 8);
    // A contact sets two bits with different lifetimes: one stops this mover until the end of its
    // next update, the other stays until mover_group_take_events reads it and halts the whole
    // group.
    if (event.type() == contact_event) {
        const bezier_mover_block p = block_of(ctx, current(ctx));
        p.set_flags((u8)(p.flags() | bezier_mover_bits::halt | bezier_mover_bits::halt_report));
        return;
    }
    call<object_event_default>(ctx, event);
}

#define QEL_BEZIER_MOVER_ROW_BODIES(ov)                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.create, bezier_mover_create_##ov, () -> void) {             \
        bezier_mover_create(ctx, path_mover_in_##ov);                                                          \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.update, bezier_mover_update_##ov, () -> void) {             \
        bezier_mover_update(ctx);                                                                              \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.message, bezier_mover_message_##ov,                         \
                           (entity_record entity, u32 object, u32 message) -> u32) {                          \
        return bezier_mover_message(ctx, path_mover_in_##ov, entity, object, message);                         \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.nearest, bezier_path_nearest_node_##ov,                     \
                           (long_vector point, u32 path) -> u32) {                                            \
        return bezier_path_nearest_node(ctx, point, path);                                                     \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.event, bezier_mover_event_##ov, (object_event event) -> void) { \
        bezier_mover_event(ctx, event);                                                                        \
    }
// Places the five routines in the one image that uses them, each bound to that image's layout
// where it needs addresses.
QEL_BEZIER_MOVER_ROW_BODIES(tovak4c)
#undef QEL_BEZIER_MOVER_ROW_BODIES

// The polygon flag switch: messages collect set, clear and toggle masks; the
// next update applies them to the flags of every matching polygon of the
// zones linked to the switch's entity, then forgets them.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/map_polygon.h"
#include "game/records/polygon_switch_record.h"
#include "game/records/zone.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 zone_type_mask = 0x10;            // level references of type 4
constexpr u32 collect_in_zone_by_flags = 0x22;  // the zone whose id is given; polygons holding every filter bit
constexpr u32 blocked = 0x400;                  // flags A: the update waits
}  // namespace

GUEST_FUNCTION(0x8009a128, polygon_switch_message, (u32 entity, u32 object, u32 message, u32 mask) -> u32) {
    (void)entity;
    charge(ctx, 12);
    if (object == 0) return 0;
    const polygon_switch p(ctx, game_object(ctx, object).private_block());
    const u32 s = p.set_mask(), c = p.clear_mask(), t = p.toggle_mask();
    switch (message) {
    case 0:
        p.set_set_mask(s | mask);
        p.set_clear_mask(c & ~mask);
        p.set_toggle_mask(t & ~mask);
        return 1;
    case 1:
        p.set_set_mask(s & ~mask);
        p.set_clear_mask(c | mask);
        p.set_toggle_mask(t & ~mask);
        return 1;
    case 2:
        // A pending clear becomes a set; a pending set stays; the rest toggles.
        p.set_set_mask(s | (mask & c));
        p.set_clear_mask(c & ~mask);
        p.set_toggle_mask(t | (mask & ~(c | s)));
        return 1;
    default: return 0;
    }
}

GUEST_FUNCTION(0x8009a0c0, polygon_switch_create, () -> void) {
    charge(ctx, 10);
    const u32 o = current_object(ctx);
    const polygon_switch_entity n(ctx, game_object(ctx, o).entity());
    if (n.initial_set() != 0) call<polygon_switch_message>(ctx, n.at, o, 0u, n.initial_set());
    if (n.initial_clear() != 0) call<polygon_switch_message>(ctx, n.at, o, 1u, n.initial_clear());
}

GUEST_FUNCTION(0x8009a210, polygon_switch_update, () -> void) {
    charge(ctx, 12);
    const game_object o(ctx, current_object(ctx));
    if (o.has_flags_a(blocked)) return;
    const polygon_switch p(ctx, o.private_block());
    const u32 set = p.set_mask(), clear = p.clear_mask(), toggle = p.toggle_mask();
    if ((set | clear | toggle) == 0) return;
    const polygon_switch_entity n(ctx, o.entity());
    // The default array holds 10 references; more linked zones are not read.
    u32 zones = call<level_ref_collect>(ctx, zone_type_mask, 0u, 0u, 0u);
    if (zones > polygon_switch_zones_max) zones = polygon_switch_zones_max;
    for (u32 z = 0; z < zones; ++z) {
        const zone r(ctx, level_ref_default_array(ctx, z));
        const u32 found = call<world_geometry_collect>(ctx, collect_in_zone_by_flags, 0u, (u32)r.id(), 0u,
                                                       n.polygon_filter(), polygon_switch_polygons.address,
                                                       polygon_switch_polygons.count, 0u, 0u);
        u32 k = found & 0xffff;
        // The search writes at most its capacity; a larger count is not trusted.
        if (k > polygon_switch_polygons.count) k = polygon_switch_polygons.count;
        for (u32 i = 0; i < k; ++i) {
            charge(ctx, 8);
            const map_polygon poly(ctx, polygon_switch_polygons(ctx, i));
            poly.set_flags(((poly.flags() | set) & ~clear) ^ toggle);
        }
    }
    p.set_set_mask(0);
    p.set_clear_mask(0);
    p.set_toggle_mask(0);
}

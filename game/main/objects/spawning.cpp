// Spawning and culling around the spawn focus: in zone mode the spawn zones
// that hold the focus choose the live part of the area, in distance mode the
// area's near and far distances do.
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/main/objects/objects_internal.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_header.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// zone_spawn_refresh's frame: the place of the entity being tested.
struct refresh_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

constexpr s32 distance_overflow = 0x7fffffff;
constexpr u32 cull_protect = flags_b_bits::never_culled | flags_b_bits::survive_cull;

void set_refresh(guest_context& ctx, bool on) {
    const u32 f = object_manager_flags(ctx);
    object_manager_flags.set(ctx, on ? f | manager_bits::spawn_refresh : f & ~manager_bits::spawn_refresh);
}
bool refresh_pending(guest_context& ctx) { return (object_manager_flags(ctx) & manager_bits::spawn_refresh) != 0; }

zone_grid map_grid(guest_context& ctx) { return zone_grid(ctx, map_data(ctx, map_data_pointer(ctx)).zone_grid()); }

// The zones of the area the loaded map file belongs to.
level_group area_zones(guest_context& ctx) {
    const map_data level(ctx, level_data_pointer(ctx));
    const u32 area = (u32)map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    return table_entry<level_group>(ctx, level_group_table(ctx, level.zones()).groups(), area);
}

// A level entity that may be spawned: not spawned yet, and leading its group or in none.
bool spawn_candidate(const entity_record& e) {
    return (e.flags() & entity_bits::spawned) == 0 && (e.group_id() == 0 || e.group_id() == e.id());
}

// Squared distance of three differences less a radius squared, each product
// and the sum in 32 bits; a negative sum (an overflow) counts as the largest
// distance, with no radius taken off.
s32 distance_beyond(s32 dx, s32 dy, s32 dz, s32 radius_squared) {
    const s32 sum = dx * dx + dy * dy + dz * dz;
    return sum < 0 ? distance_overflow : sum - radius_squared;
}

// Runs `visit(entity)` for every entity of a map cell's list; the next link
// is read after the entity is handled.
template <class Visit>
void for_each_cell_entity(guest_context& ctx, const zone_grid_cell& cell, Visit visit) {
    for (u32 e = cell.entities(); e != 0;) {
        charge(ctx, 8);
        const entity_record r(ctx, e);
        visit(r);
        e = r.cell_next();
    }
}

// The culling walk over the live list: the next object is noted in
// `pass_next_object` first, so a deletion that releases objects moves it on;
// every visited object loses its one-pass protection afterwards.
template <class Visit>
void cull_walk(guest_context& ctx, Visit visit) {
    u32 o = object_list(ctx).next();
    while (o != object_list.address) {
        charge(ctx, 10);
        const game_object obj(ctx, o);
        pass_next_object.set(ctx, obj.next());
        visit(obj);
        obj.set_flags_b(obj.flags_b() & ~flags_b_bits::survive_cull);
        o = pass_next_object(ctx);
    }
}

bool cullable_root(const game_object& o) { return o.parent() == 0 && !o.has_flags_c(flags_c_bits::suspended); }

// True when the s32 point lies in one of the active spawn zones.
bool in_active_zone(guest_context& ctx, u32 point) {
    for (u32 i = 0; i < active_spawn_zones_max; ++i) {
        const u32 z = active_spawn_zones(ctx, i);
        if (z == 0) break;
        charge(ctx, 6);
        if (call<zone_contains_point>(ctx, point, z) != 0) return true;
    }
    return false;
}
}  // namespace

GUEST_FUNCTION(0x8002f8dc, spawn_update, () -> void) {
    charge(ctx, 16);
    spawn_zone_mask_previous.set(ctx, refresh_pending(ctx) ? 0 : spawn_zone_mask(ctx));
    spawn_zone_mask.set(ctx, 0);
    const u32 n = call<zones_find_at_point>(ctx, spawn_focus.address, (u32)zone_bits::spawn, active_spawn_zones.address,
                                            active_spawn_zones_max, 0u);
    u32 mask = 0;
    for (u32 i = n; i-- > 0;) {
        charge(ctx, 6);
        const u32 m = zone(ctx, active_spawn_zones(ctx, i)).spawn_mask();
        if ((m & spawn_mask_excluded) == 0) mask |= m;
    }
    spawn_zone_mask.set(ctx, mask);
    if (mask != 0) {
        if (mask != spawn_zone_mask_previous(ctx)) call<zone_spawn_refresh>(ctx);
    } else {
        if (spawn_zone_mask_previous(ctx) != 0) {
            spawn_zone_mask_previous.set(ctx, 0);
            set_refresh(ctx, true);
        }
        call<distance_spawn_update>(ctx);
    }
    set_refresh(ctx, false);
}

GUEST_FUNCTION(0x8002f9f4, zone_spawn_refresh, () -> void) {
    charge(ctx, 20);
    const u32 mask = spawn_zone_mask(ctx);

    // The active zones, scanned from the last; the list keeps the first eight found.
    const level_group zones = area_zones(ctx);
    u32 active = 0;
    for (u32 i = zones.count(); i-- > 0 && active < active_spawn_zones_max;) {
        charge(ctx, 7);
        const zone z = table_entry<zone>(ctx, zones.items(), i);
        if ((z.flags() & zone_bits::spawn) != 0 && (z.spawn_mask() & mask) != 0) active_spawn_zones.set(ctx, active++, z.at);
    }
    active_spawn_zones.set(ctx, active, 0);

    // Spawn the candidates of every cell that stand in an active zone.
    const zone_grid grid = map_grid(ctx);
    const u32 cells = (u32)grid.width() * grid.width();
    {
        guest_frame_of<refresh_frame> frame(ctx);
        const long_vector point = frame->point();
        for (u32 c = 0; c < cells; ++c) {
            charge(ctx, 6);
            const zone_grid_cell cell = table_entry<zone_grid_cell>(ctx, grid.cells(), c);
            for_each_cell_entity(ctx, cell, [&](const entity_record& e) {
                if (!spawn_candidate(e)) return;
                for (u32 k = 0; k < 3; ++k) point.set_v(k, e.position(k));
                if (in_active_zone(ctx, point.at)) call<entity_spawn>(ctx, e.at, cell.at);
            });
        }
    }

    // Delete the unprotected root objects that stand in no active zone.
    cull_walk(ctx, [&](const game_object& o) {
        if (!cullable_root(o) || o.has_flags_b(cull_protect)) return;
        if (!in_active_zone(ctx, o.position_address(0))) call<object_delete>(ctx, o.at);
    });
}

GUEST_FUNCTION(0x8002fc8c, distance_spawn_update, () -> void) {
    charge(ctx, 24);
    s32 focus[3], block[3];
    for (u32 k = 0; k < 3; ++k) {
        focus[k] = spawn_focus(ctx, k);
        block[k] = guest_sdiv(focus[k], spawn_block_size).quot;
        if (block[k] != spawn_block(ctx, k)) set_refresh(ctx, true);
    }
    const area_entry area = current_area(ctx);

    if (refresh_pending(ctx)) {
        for (u32 k = 0; k < 3; ++k) spawn_block.set(ctx, k, block[k]);
        const u32 radius = call<fixed_sqrt>(ctx, (u32)area.far_squared());
        const zone_grid grid = map_grid(ctx);
        const u32 width = grid.width(), shift = grid.shift();
        const u32 n = call<grid_cells_near>(ctx, (u32)focus[0], (u32)focus[2], radius, shift, width);
        const s32 focus_cell = guest_sra(focus[2] + 0x8000, shift) * (s32)width + guest_sra(focus[0] + 0x8000, shift);
        const s32 cells = (s32)(width * width);
        for (u32 i = n; i-- > 0;) {
            charge(ctx, 8);
            const s32 index = focus_cell + near_cell_list(ctx, i);
            if (index < 0 || index >= cells) continue;
            const zone_grid_cell cell = table_entry<zone_grid_cell>(ctx, grid.cells(), (u32)index);
            for_each_cell_entity(ctx, cell, [&](const entity_record& e) {
                if (!spawn_candidate(e)) return;
                charge(ctx, 16);
                const s32 radius = class_descriptor(ctx, class_table(ctx, e.type())).radius_squared();
                const s32 d = distance_beyond(e.position(0) - focus[0], e.position(1) - focus[1], e.position(2) - focus[2], radius);
                if (d < area.far_squared()) call<entity_spawn>(ctx, e.at, cell.at);
            });
        }
    }

    // Culling, every frame, by the near and far distances.
    cull_walk(ctx, [&](const game_object& o) {
        if (!cullable_root(o)) return;
        charge(ctx, 14);
        const s32 d = distance_beyond(o.position_x() - focus[0], o.position_y() - focus[1], o.position_z() - focus[2],
                                      o.radius_squared());
        o.set_flags_c(o.flags_c() & ~(flags_c_bits::beyond_near | flags_c_bits::beyond_far));
        if (d > area.far_squared()) {
            o.set_flags_c(o.flags_c() | flags_c_bits::beyond_near | flags_c_bits::beyond_far);
            if (!o.has_flags_b(cull_protect)) call<object_delete>(ctx, o.at);
        } else if (d > area.near_squared()) {
            o.set_flags_c(o.flags_c() | flags_c_bits::beyond_near);
        }
    });
}

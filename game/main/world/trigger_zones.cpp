// Trigger zones: oriented boxes, cylinders and spheres of the level data,
// grouped by area and listed per cell of the area's zone grid. Distances in a
// zone test are taken in units of 16 world units.
#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_header.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// zone_contains_point's frame: the offset from the centre, rotated in place.
struct contains_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(long_vector, offset, 16);
    using guest_record::guest_record;
};

// zone_bounds_compute's frame: one corner.
struct bounds_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(long_vector, corner, 16);
    using guest_record::guest_record;
};

s32 magnitude(s32 v) { return (v ^ (v >> 31)) - (v >> 31); }

level_group zone_group_of(guest_context& ctx, s32 area) {
    const level_data level(ctx, level_data_pointer(ctx));
    return table_entry<level_group>(ctx, level_group_table(ctx, level.zones()).groups(), (u32)area);
}
// The zone groups of the level: minus the level header's area word.
s32 zone_group_count(guest_context& ctx) {
    const level_data level(ctx, level_data_pointer(ctx));
    return -map_header(ctx, level.header()).area();
}
s32 current_area(guest_context& ctx) {
    return map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
}

// The zones of the current area listed in the cell under the point: the
// cell, the group; false off the grid.
struct cell_zones {
    zone_grid_cell cell;
    level_group group;
};
bool point_cell_zones(guest_context& ctx, u32 point, cell_zones& out) {
    const u32 cell = call<zone_cell_lookup>(ctx, long_vector(ctx, point).x(), long_vector(ctx, point).z());
    if (cell == 0) return false;
    out.cell = zone_grid_cell(ctx, cell);
    out.group = zone_group_of(ctx, current_area(ctx));
    return true;
}
// The zone of list entry i, or 0 when the entry names no zone of the group
// (the game would read past the group's records).
u32 listed_zone(guest_context& ctx, const cell_zones& z, u32 i) {
    const u16 index = guest_read16(ctx, z.cell.zone_list() + 2 * i);
    if (index >= z.group.count()) {
        log_printf("zones: a cell names zone %u of a group of %u\n", (unsigned)index, (unsigned)z.group.count());
        return 0;
    }
    return z.group.items() + zone::record_size * index;
}

// The size key by which zones_find_at_point orders its candidates.
u32 zone_size_key(const zone& z) {
    const u32 a = z.extent(0) >> 4, b = z.extent(1) >> 4, c = z.extent(2) >> 4;
    if (z.flags() & zone_shape::box) return a * b * c;
    if (z.flags() & zone_shape::cylinder) return a * a * c;
    return a * a * a;
}
}  // namespace

// Inside the bounding sphere, then (unless the zone is that sphere) inside
// the box or the cylinder about local z. Boundaries are inside.
GUEST_FUNCTION(0x8007d898, zone_contains_point, (u32 point, zone z) -> u32) {
    charge(ctx, 40);
    guest_frame_of<contains_frame> f(ctx);
    const long_vector d = f->offset();
    s32 v[3];
    for (u32 i = 0; i < 3; ++i) v[i] = guest_sra((s32)guest_read32(ctx, point + 4 * i) - z.centre(i), 4);
    d.set_x(v[0]), d.set_y(v[1]), d.set_z(v[2]);
    const u32 s = (u32)v[0] * (u32)v[0] + (u32)v[1] * (u32)v[1] + (u32)v[2] * (u32)v[2];
    if ((z.bounding_word() >> 8) < s) return 0;
    if (z.flags() & zone_shape::sphere) return 1;
    call<matrix_apply_long>(ctx, z.matrix(), d, d);
    const s32 l[3] = {d.x(), d.y(), d.z()};
    if (z.flags() & zone_shape::box) {
        for (u32 i = 0; i < 3; ++i)
            if ((s32)(z.extent(i) >> 4) < magnitude(l[i])) return 0;
        return 1;
    }
    const s32 r = z.extent(0) >> 4;
    if (r * r < (s32)((u32)l[0] * (u32)l[0] + (u32)l[1] * (u32)l[1])) return 0;
    if ((s32)(z.extent(2) >> 4) < magnitude(l[2])) return 0;
    return 1;
}

// The zones of the point's cell that match the mask and contain the point,
// smallest first. At most eight candidates are kept (the walk runs from the
// end of the cell's list and stops at the eighth); each output slot takes the
// smallest key left below 0xfffffffe, scanning from the last candidate, and
// repeats the slot before when none is left (the first slot: candidate 0).
GUEST_FUNCTION(0x8007d5f4, zones_find_at_point,
               (u32 point, u32 mask, u32 out_list, u32 capacity, u32 with_unlisted) -> u32) {
    charge(ctx, 30);
    cell_zones cz{zone_grid_cell(ctx, 0), level_group(ctx, 0)};
    if (!point_cell_zones(ctx, point, cz)) return 0;
    u32 zones[zone_candidates_max], keys[zone_candidates_max], count = 0;
    for (u32 i = cz.cell.zone_count(); i-- > 0 && count < zone_candidates_max;) {
        charge(ctx, 12);
        const u32 at = listed_zone(ctx, cz, i);
        if (at == 0) return 0;
        const zone z(ctx, at);
        if ((z.flags() & mask) == 0) continue;
        if (with_unlisted != 1 && (z.flags() & zone_shape::unlisted)) continue;
        if (call<zone_contains_point>(ctx, point, z) != 1) continue;
        zones[count] = at;
        keys[count++] = zone_size_key(z);
    }
    const u32 n = count < capacity ? count : capacity;
    u32 chosen = 0;
    for (u32 slot = 0; slot < n; ++slot) {
        u32 best = 0xfffffffe;
        for (u32 k = count; k-- > 0;) {
            charge(ctx, 5);
            if (keys[k] < best) best = keys[k], chosen = k;
        }
        guest_write32(ctx, out_list + 4 * slot, zones[chosen]);
        keys[chosen] = 0xffffffff;
    }
    return n;
}

// The first zone of the kind in the point's cell list (from its end) decides.
GUEST_FUNCTION(0x8007da44, zone_find_at_point, (u32 point, u32 kind) -> u32) {
    charge(ctx, 20);
    cell_zones cz{zone_grid_cell(ctx, 0), level_group(ctx, 0)};
    if (!point_cell_zones(ctx, point, cz)) return 0;
    for (u32 i = cz.cell.zone_count(); i-- > 0;) {
        charge(ctx, 8);
        const u32 at = listed_zone(ctx, cz, i);
        if (at == 0) return 0;
        const zone z(ctx, at);
        if (z.code() != (u16)kind) continue;
        return call<zone_contains_point>(ctx, point, z) == 1 ? at : 0;
    }
    return 0;
}

GUEST_FUNCTION(0x8007db28, zone_find_by_id, (u32 id_arg, u32 mode, u32 area) -> u32) {
    charge(ctx, 20);
    const u32 id = id_arg & 0x7ff;
    auto search = [&](s32 g) -> u32 {
        const level_group group = zone_group_of(ctx, g);
        for (u32 i = 0; i < group.count(); ++i) {
            charge(ctx, 6);
            const zone z(ctx, group.items() + zone::record_size * i);
            if ((z.id() & 0x7ff) == id) return z.at;
        }
        return 0;
    };
    switch (mode) {
    case 1: return search(current_area(ctx));
    case 2: return search((s32)area);
    case 3:
    case 4:
    case 5: {
        const s32 n = zone_group_count(ctx);
        const s32 left_out = mode == 3 ? -1 : mode == 4 ? current_area(ctx) : (s32)area;
        for (s32 g = 0; g < n; ++g) {
            if (g == left_out) continue;
            if (const u32 z = search(g)) return z;
        }
        return 0;
    }
    default: return 0;
    }
}

// The world-aligned box around the zone's oriented box.
GUEST_FUNCTION(0x8007dc6c, zone_bounds_compute, (zone z, u32 minimum, u32 maximum) -> void) {
    charge(ctx, 30);
    guest_frame_of<bounds_frame> f(ctx);
    const long_vector c = f->corner();
    s32 lo[3] = {32767, 32767, 32767}, hi[3] = {-32767, -32768, -32768};
    for (u32 k = zone_corner_signs.count; k-- > 0;) {
        charge(ctx, 20);
        const u16 sign = zone_corner_signs(ctx, k);
        const s32 e[3] = {z.extent(0), z.extent(1), z.extent(2)};
        c.set_x(sign & 2 ? -e[0] : e[0]), c.set_y(sign & 4 ? -e[1] : e[1]), c.set_z(sign & 8 ? -e[2] : e[2]);
        call<matrix_apply_transposed_long>(ctx, z.matrix(), c, c);
        const s32 p[3] = {c.x() + z.centre(0), c.y() + z.centre(1), c.z() + z.centre(2)};
        for (u32 i = 0; i < 3; ++i) {
            if (p[i] < lo[i]) lo[i] = p[i];
            if (p[i] > hi[i]) hi[i] = p[i];
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        guest_write32(ctx, minimum + 4 * i, (u32)lo[i]);
        guest_write32(ctx, maximum + 4 * i, (u32)hi[i]);
    }
}

// A link zone of another area whose linked zone lies in the target area,
// looking from the current area onwards through every group.
GUEST_FUNCTION(0x8007de40, zone_portal_find, (u32 target) -> u32) {
    charge(ctx, 20);
    s32 g = game_progress(ctx).area();
    const s32 n = zone_group_count(ctx);
    if (n <= 0) return 0;
    for (s32 pass = 0; pass < n; ++pass) {
        if (g != (s32)target) {
            const level_group group = zone_group_of(ctx, g);
            for (u32 i = 0; i < group.count(); ++i) {
                charge(ctx, 8);
                const zone z(ctx, group.items() + zone::record_size * i);
                if (!(z.flags() & zone_shape::link) || z.code() == 0) continue;
                if ((z.warp_flags() & zone_link_followed) != zone_link_followed) continue;
                const u32 linked = call<zone_find_by_id>(ctx, z.code(), 5u, (u32)g);
                if (linked != 0 && (zone(ctx, linked).id() >> 11) == target) return linked;
            }
        }
        g = guest_sdiv(g + 1, n).rem;
    }
    return 0;
}

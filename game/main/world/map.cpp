// Grid lookups over the loaded map: collision cells, zone cells and the
// cells a square around a point touches.
#include "game/declarations/main/world/world.h"

#include <algorithm>

#include "game/records/collision_grid.h"
#include "game/records/zone_grid.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Grid-space coordinate of a world coordinate; outside the map square the
// lookups answer nothing rather than index past their tables.
bool map_offset(s32 v, u32& out) {
    const s32 g = v + 0x8000;
    if (g < 0 || g > 0xffff) return false;
    out = (u32)g;
    return true;
}
}  // namespace

// The collision cell under (x, z), 0 when no polygon touches it.
GUEST_FUNCTION(0x8004c044, map_cell_lookup, (s32 x, s32 z) -> u32) {
    charge(ctx, 20);
    u32 gx, gz;
    if (!map_offset(x, gx) || !map_offset(z, gz)) return 0;
    collision_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).collision_grid());
    const u32 index = (gz >> collision_cell_shift) * collision_grid_width + (gx >> collision_cell_shift);
    // The index table is a plain array of s16 cell numbers.
    const s16 entry = (s16)guest_read16(ctx, grid.index_table() + 2 * index);
    if (entry == -1) return 0;
    return table_entry<grid_cell>(ctx, grid.cells(), (u32)(s32)entry).at;
}

// The zone grid cell under (x, z); 0 outside the map square. A grid too
// small for the map square answers with its border cell, so callers that
// link entities into the cell stay inside the cell array.
GUEST_FUNCTION(0x8004c0a0, zone_cell_lookup, (s32 x, s32 z) -> u32) {
    charge(ctx, 16);
    u32 gx, gz;
    if (!map_offset(x, gx) || !map_offset(z, gz)) return 0;
    zone_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).zone_grid());
    const u32 shift = grid.shift(), width = grid.width();
    if (width == 0) return 0;
    const u32 row = std::min(guest_srl(gz, shift), width - 1), column = std::min(guest_srl(gx, shift), width - 1);
    return table_entry<zone_grid_cell>(ctx, grid.cells(), row * width + column).at;
}

// Offsets (row x width + column, relative to the point's own cell) of the
// cells that the square of half-side r around (x, z) touches, columns outer,
// rows inner, smallest first. The list holds 256 entries; a larger square
// stops there instead of running into the level record behind it.
GUEST_FUNCTION(0x8004c0e8, grid_cells_near, (s32 x, s32 z, s32 r, u32 shift_count, s32 width) -> u32) {
    const u32 shift = shift_count & 31;
    charge(ctx, 20);
    const s32 m = (s32)guest_sll(1, shift) - 1;
    const s32 px = x & m, pz = z & m;
    const s32 c0 = guest_sra(px - r, shift), c1 = guest_sra(px + r, shift);
    const s32 r0 = guest_sra(pz - r, shift), r1 = guest_sra(pz + r, shift);
    u32 n = 0;
    for (s32 c = c0; c <= c1 && n < near_cell_list.count; ++c)
        for (s32 row = r0; row <= r1 && n < near_cell_list.count; ++row) {
            charge(ctx, 6);
            near_cell_list.set(ctx, n++, (s16)(row * width + c));
        }
    return n;
}

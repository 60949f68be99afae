// `map_data` / `level_data`: the index record that the map-file handler
// fills for a loaded map file (one per area) or level file (one per level):
// nine chunk addresses, 0 where the file has no such chunk.
#pragma once
#include "game/records/guest_record.h"

struct map_data : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, file, 0);             // start of the loaded file
    GUEST_FIELD(u32, header, 4);           // map_header
    GUEST_FIELD(u32, object_defs, 8);      // level file: entity table (+8 u16 count, +12 records)
    GUEST_FIELD(u32, zone_grid, 12);       // map file: zone_grid
    GUEST_FIELD(u32, collision_grid, 16);  // map file: collision_grid
    GUEST_FIELD(u32, zones, 20);           // level file: +8 level_group per area (zones)
    GUEST_FIELD(u32, world_mesh, 24);      // map file: world_mesh
    GUEST_FIELD(u32, paths, 28);           // level file: +8 level_group per area (paths)
    GUEST_FIELD(u32, link_groups, 32);     // level file: +8 link_group per area
    using guest_record::guest_record;
};
// The level file's record has the same layout.
using level_data = map_data;

// The two index records that the level data files fill (`map_data` and
// `level_data`), and the parts of the level data that the object manager
// walks: the entity table, the map grid with its cells, the area information.
#pragma once
#include "game/records/guest_record.h"

struct map_index : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, area_info, 4);  // map_area_info
    GUEST_FIELD(u32, grid, 12);      // map_grid
    using guest_record::guest_record;
};

struct level_index : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, entity_table, 8);  // entity_table
    GUEST_FIELD(u32, zone_table, 20);
    GUEST_FIELD(u32, curve_block, 32);  // curve_block
    using guest_record::guest_record;
};

struct map_area_info : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, current_area, 16);
    using guest_record::guest_record;
};

// The level's entity records, 68 bytes each, one after another.
struct entity_table : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, count, 8);
    GUEST_FIELD(u32, records, 12);
    using guest_record::guest_record;
};

// Square grid of map cells over the whole s16 range of x and z.
struct map_grid : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u8, width, 8);  // cells per row, and rows
    GUEST_FIELD(u8, shift, 9);  // log2 of the cell size
    GUEST_FIELD(u32, cells, 12);
    using guest_record::guest_record;
};

struct map_cell : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, entities, 8);  // entity list head, linked through entity +4 / +8
    using guest_record::guest_record;
};

// The level's curve groups, one per area, and their items (paths).
struct curve_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, groups, 8);         // curve_group array, one per area
    using guest_record::guest_record;
};

struct curve_group : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, item_count, 0);
    GUEST_FIELD(u32, items, 8);          // curve_item array
    GUEST_FIELD(u32, vertices, 16);      // 8-byte vertices: s16 x, y, z
    using guest_record::guest_record;
};

struct curve_item : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, id, 4);
    GUEST_FIELD(u16, total, 6);          // segments
    GUEST_FIELD(u32, links, 8);          // u16 link ids, one per segment
    using guest_record::guest_record;
};

// An area link entry: +4 the address of four u16 control-point indices.
struct area_link : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, control_points, 4);
    using guest_record::guest_record;
};

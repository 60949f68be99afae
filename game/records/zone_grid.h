// `zone_grid` and its `zone_grid_cell`s: the map's coarse grid of zone lists
// and entity lists, width x width cells of 1 << shift units.
#pragma once
#include "game/records/guest_record.h"

struct zone_grid : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u8, width, 8);
    GUEST_FIELD(u8, shift, 9);
    GUEST_FIELD(u32, cells, 12);  // width x width zone_grid_cell, row-major (row from z)
    using guest_record::guest_record;
};

struct zone_grid_cell : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, zone_list, 0);   // u16 zone indices of the current area
    GUEST_FIELD(u16, zone_count, 4);
    GUEST_FIELD(u16, word_6, 6);
    GUEST_FIELD(u32, entities, 8);    // head of the cell's entity_record list, 0 empty
    using guest_record::guest_record;
};

// `collision_grid` and its `grid_cell`s: 64 x 64 cells of 1024 units over the
// map square, each listing the polygons that touch it.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 collision_grid_width = 64;
constexpr u32 collision_cell_shift = 10;

struct collision_grid : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, cell_count, 8);
    GUEST_FIELD(u32, index_table, 12);  // 64 x 64 s16: grid_cell number, -1 no polygons
    GUEST_FIELD(u32, cells, 16);        // grid_cell array
    using guest_record::guest_record;
};

struct grid_cell : guest_record {
    static constexpr u32 record_size = 12;
    static constexpr u8 visible = 0x1;  // flags: on this frame's visible cell list
    GUEST_FIELD(u16, polygon_count, 0);
    GUEST_FIELD(s16, min_y, 2);         // over every vertex of the listed polygons
    GUEST_FIELD(s16, max_y, 4);
    GUEST_FIELD(u8, flags, 6);          // bit 0: on this frame's visible cell list
    GUEST_FIELD(u8, byte_7, 7);
    GUEST_FIELD(u32, polygons, 8);      // u16 polygon numbers, sorted by largest vertex y
    using guest_record::guest_record;
    u16 polygon(u32 i) const { return guest_load<u16>(*ctx, polygons() + 2 * i); }
};

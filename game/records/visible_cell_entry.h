// `visible_cell_entry`: one visible cell of the world view (150 of them from
// `world_render_params` +436): the polygon indices of the cell to draw.
#pragma once
#include "game/records/guest_record.h"

struct visible_cell_entry : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, polygon_count, 0);  // u16 indices to draw
    GUEST_FIELD(u16, test_count, 4);     // 0 or 1
    GUEST_FIELD(s16, y_limit, 6);        // the largest y of the view volume
    GUEST_FIELD(u32, polygons, 8);       // the first u16 polygon index
    using guest_record::guest_record;
};

// `world_mesh`: the map's polygons and vertices, with the coarse 16 x 16 grid.
#pragma once
#include "game/records/guest_record.h"

struct world_mesh : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u16, polygon_count, 8);
    GUEST_FIELD(u16, vertex_count, 10);
    GUEST_FIELD(u16, uv_count, 12);
    GUEST_FIELD(u32, polygons, 16);   // map_polygon array
    GUEST_FIELD(u32, vertices, 20);   // map_vertex array
    GUEST_FIELD(u32, uvs, 24);        // 8-byte texture coordinate records
    GUEST_FIELD(u32, coarse_a, 28);   // 16 x 16 u16
    GUEST_FIELD(u32, coarse_b, 32);   // 16 x 16 u16
    using guest_record::guest_record;
};

// `geometry_vertex_entry` (8 bytes, in arrays the caller supplies): a level
// vertex the geometry collectors found, with its squared distance.
#pragma once
#include "game/records/guest_record.h"

struct geometry_vertex_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, vertex, 0);       // the map_vertex
    GUEST_FIELD(s32, distance_sq, 4);
    using guest_record::guest_record;
};

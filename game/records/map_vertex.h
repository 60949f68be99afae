// `map_vertex`: one vertex of the world mesh.
#pragma once
#include "game/records/guest_record.h"

struct map_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    GUEST_FIELD(s16, z, 4);
    GUEST_FIELD(u16, colour, 6);  // 5:5:5, 0 = skipped by the geometry collectors
    using guest_record::guest_record;
};

// Three map vertex addresses: the triangle plane_height_at takes the plane of.
struct plane_corners : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_ARRAY(u32, vertex, 0, 3);
    using guest_record::guest_record;
};

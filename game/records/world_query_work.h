// `world_query_work`: the segment query's shared work area.
#pragma once
#include "game/records/collision_result.h"
#include "game/records/guest_record.h"
#include "game/records/long_vector.h"

struct world_query_work : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_FIELD(u32, vertices, 0);        // the world mesh's map_vertex array
    GUEST_ARRAY(s16, delta, 4, 3);        // end - start
    GUEST_ARRAY(s16, normal, 12, 3);      // of the polygon last tested
    GUEST_FIELD(u32, normal_shift, 20);   // 2 for segments over 512 units
    GUEST_FIELD(u32, result, 24);         // the caller's collision_result
    GUEST_SUBRECORD(collision_result, object_hit, 28);
    using guest_record::guest_record;
};

// The polygon test's scratchpad words: two edges of the polygon and their
// cross product, normalised in place.
struct polygon_test_scratch : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_SUBRECORD(long_vector, edge_a, 0);
    GUEST_SUBRECORD(long_vector, edge_b, 12);
    GUEST_SUBRECORD(long_vector, normal, 24);
    using guest_record::guest_record;
};

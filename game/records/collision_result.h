// `collision_result`: one hit of a segment or vertical line against a map
// polygon or an object's collision part.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 no_polygon = 0xffffffff;  // +24 of an object hit

struct collision_result : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_ARRAY(s16, point, 0, 3);
    GUEST_ARRAY(s16, slide, 8, 3);     // the segment end projected onto the plane
    GUEST_ARRAY(s16, normal, 16, 3);   // 4096 = 1.0
    GUEST_FIELD(s16, pair_mark, 22);   // wall contacts: -1 once paired
    GUEST_FIELD(u32, polygon, 24);
    GUEST_FIELD(u32, flags, 28);
    GUEST_FIELD(u16, edge_flags, 32);
    GUEST_ARRAY(u16, vertex, 34, 3);
    GUEST_FIELD(u32, object, 40);
    GUEST_FIELD(u8, part, 44);
    using guest_record::guest_record;
};

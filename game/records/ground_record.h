// `ground_record` (object +152) and every floor record the floor search
// hands out: 48 bytes describing the floor under a point.
#pragma once
#include "game/records/guest_record.h"

namespace floor_bits {
constexpr u32 not_a_floor = 0x20, no_footing = 0x40000, deadly_drop = 0x20000000;
}
constexpr u32 floor_ref_none = 0, floor_ref_object = 0xffffffff;  // the second: no floor test

struct ground_record : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_ARRAY(s16, point, 0, 3);       // y is the floor height at the point
    GUEST_FIELD(u32, point_xy, 0);
    GUEST_FIELD(s16, point_y, 2);
    GUEST_FIELD(s16, point_z, 4);
    GUEST_ARRAY(s16, normal, 16, 3);     // length 4096, y < 0 faces up
    GUEST_FIELD(u16, contact_value, 22);
    GUEST_FIELD(u32, floor_ref, 24);
    GUEST_FIELD(u32, floor_flags, 28);
    GUEST_ARRAY(u16, vertex, 34, 3);     // the floor triangle's vertices (world mesh vertex indices)
    GUEST_FIELD(u32, floor_object, 40);
    GUEST_FIELD(u8, floor_prim, 44);     // the primitive of floor_object stood on
    using guest_record::guest_record;
};

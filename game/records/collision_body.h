// `collision_body` (object +148): the object's collision primitives, built
// from its model's flagged faces; a 76-byte header and then 124 bytes per
// primitive.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 collision_prim_size = 124;

struct collision_body : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_ARRAY(s16, correction, 0, 3);  // cleared each draw pass (word +0 and s16 +4)
    GUEST_FIELD(u32, correction_xy, 0);
    GUEST_FIELD(u32, prims, 68);         // body + 76 when there are primitives, else 0
    GUEST_FIELD(u8, prim_count, 72);
    using guest_record::guest_record;
};

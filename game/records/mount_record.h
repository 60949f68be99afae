// `mount_record` (object +164, component 0x80): what the object stands on
// among other objects' collision primitives, and how that moved it.
#pragma once
#include "game/records/guest_record.h"

struct mount_record : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, carrier, 0);       // object carried by, 0 none
    GUEST_FIELD(u32, prim, 4);          // the carrier's collision_prim stood on
    GUEST_ARRAY(s16, offset, 8, 3);     // position in the primitive's frame when attached
    GUEST_ARRAY(s16, last_move, 16, 3); // the last carry, world units in one frame
    GUEST_FIELD(u32, release, 24);      // 1: let go with the last carry; cleared here
    using guest_record::guest_record;
};

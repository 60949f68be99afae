// Level 5a's keyed receptacle: its private block (object +188), holding the
// accepted item and its interaction point, and its entity words.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct keyed_receptacle_block : guest_record {
    static constexpr u32 record_size = 4 + interact_point::record_size;
    GUEST_FIELD(s32, item, 0);  // the item id it accepts
    GUEST_SUBRECORD(interact_point, point, 4);
    using guest_record::guest_record;
};

struct keyed_receptacle_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(s32, variant, 52);    // 0, 1 or 2: which item and which pose
    GUEST_FIELD(s32, parameter, 56);  // the point's parameter word; not positive: 600
    using guest_record::guest_record;
};

// `world_flags_field`: the 4-byte world flags field of the save data.
#pragma once
#include "game/records/guest_record.h"

struct world_flags_field : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, flags, 0);       // bit 0 the sky is shown; the other bits are kept
    GUEST_FIELD(u16, group_mask, 2);  // the object-group mask
    using guest_record::guest_record;
};

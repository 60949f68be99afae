// A request to the sound library to switch attributes: which ones (0: all)
// and whether they go on.
#pragma once
#include "game/records/guest_record.h"

struct spu_attribute_request : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, mask, 0);   // bit 0: deferred voice changes
    GUEST_FIELD(u32, value, 4);  // non-zero: on
    using guest_record::guest_record;
};

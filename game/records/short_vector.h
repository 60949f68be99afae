// `short_vector`: three signed 16-bit components (x, y, z; or r, g, b for a colour).
#pragma once
#include "game/records/guest_record.h"

struct short_vector : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_ARRAY(s16, v, 0, 3);
    using guest_record::guest_record;
};

// `spray_element`: one element (36 bytes) of the particle group that carries
// a spray stream, as the damage test along the stream reads it.
#pragma once
#include "game/records/guest_record.h"

struct spray_element : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_ARRAY(s32, position, 0, 3);  // x, y, z in 1/16 world units
    GUEST_FIELD(u16, age, 28);
    GUEST_FIELD(u16, period, 30);
    using guest_record::guest_record;
};

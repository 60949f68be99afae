// `long_vector`: x, y, z as signed words; positions and full-range vectors.
#pragma once
#include "game/records/guest_record.h"

struct long_vector : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_ARRAY(s32, v, 0, 3);
    GUEST_FIELD(s32, x, 0);
    GUEST_FIELD(s32, y, 4);
    GUEST_FIELD(s32, z, 8);
    using guest_record::guest_record;
};

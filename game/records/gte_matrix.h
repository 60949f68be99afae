// `gte_matrix`: a 3 x 3 rotation of signed 16-bit values (4096 = 1.0, row by
// row) with a 32-bit translation.
#pragma once
#include "game/records/guest_record.h"

struct gte_matrix : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_ARRAY(s16, m, 0, 9);
    GUEST_ARRAY(s32, t, 20, 3);
    using guest_record::guest_record;
};

// `attack_record`: one attack of a hit list.
#pragma once
#include "game/records/guest_record.h"

struct attack_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s32, range_squared, 8);
    GUEST_FIELD(u16, flags, 22);          // 0x10: the matrix is used transposed
    using guest_record::guest_record;
};

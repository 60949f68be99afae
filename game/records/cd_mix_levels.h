// How much of the drive's left and right audio reaches the sound chip's left
// and right CD input, one byte a path (0x80 is the start-up level of the
// straight paths).
#pragma once
#include "game/records/guest_record.h"

struct cd_mix_levels : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u8, left_to_left, 0);
    GUEST_FIELD(u8, left_to_right, 1);
    GUEST_FIELD(u8, right_to_right, 2);
    GUEST_FIELD(u8, right_to_left, 3);
    using guest_record::guest_record;
};

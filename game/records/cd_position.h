// A disc position as the drive takes it: minute, second and sector as BCD
// bytes and a spare byte that is neither sent nor interpreted.
#pragma once
#include "game/records/guest_record.h"

struct cd_position : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u8, minute, 0);
    GUEST_FIELD(u8, second, 1);
    GUEST_FIELD(u8, sector, 2);
    GUEST_FIELD(u8, spare, 3);
    using guest_record::guest_record;
};

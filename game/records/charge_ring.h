// `charge_ring`: one ring shown at the charge gun's muzzle while it charges
// (4 bytes; fifteen of them in the gun's private block).
#pragma once
#include "game/records/guest_record.h"

struct charge_ring : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, angle, 0);  // about the view axis, 12-bit
    GUEST_FIELD(u16, size, 2);   // 0 = free
    using guest_record::guest_record;
};

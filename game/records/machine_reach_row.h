// `machine_reach_row`: the jointed machine's per-variant reach settings in
// the image (8 bytes per variant).
#pragma once
#include "game/records/guest_record.h"

struct machine_reach_row : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, standoff_mode, 0);  // 0: fixed standoff
    GUEST_FIELD(s16, reach, 2);          // fixed standoff, divisor of the computed one, reach radius
    GUEST_FIELD(u16, delay, 4);          // frames of target history
    using guest_record::guest_record;
};

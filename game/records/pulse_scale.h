// `pulse_scale`: the extra block of a pulsing effect mesh: its current
// uniform scale (4096 = 1.0).
#pragma once
#include "game/records/guest_record.h"

struct pulse_scale : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(u16, scale, 0);
    using guest_record::guest_record;
};

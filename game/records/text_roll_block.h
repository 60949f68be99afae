// Level 6d's text roll: its private block (object +188).
#pragma once
#include "game/records/guest_record.h"

struct text_roll_block : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s32, fraction, 0);  // of a pixel, in 1/5880
    GUEST_FIELD(s32, top_y, 4);     // screen y of line 0; falls by one a step
    using guest_record::guest_record;
};

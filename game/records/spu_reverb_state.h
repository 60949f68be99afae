// The reverb unit as the sound library last set it.
#pragma once
#include "game/records/guest_record.h"

struct spu_reverb_state : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, mode, 0);
    GUEST_FIELD(s16, depth_left, 4);
    GUEST_FIELD(s16, depth_right, 6);
    GUEST_FIELD(s32, delay, 8);
    GUEST_FIELD(s32, feedback, 12);
    using guest_record::guest_record;
};

// A reverb mode's values for the 32 reverb configuration registers, with the
// mask of the registers to write (0: all of them).
#pragma once
#include "game/records/guest_record.h"

struct spu_reverb_preset : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, mask, 0);
    GUEST_ARRAY(u16, value, 4, 32);
    using guest_record::guest_record;
};

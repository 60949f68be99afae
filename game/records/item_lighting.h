// The lighting block of a drawn item (+28 of a model or sprite view item),
// as the per-item lighting reads it.
#pragma once
#include "game/records/guest_record.h"

struct item_lighting : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, flags, 0);
    GUEST_ARRAY(s16, gain, 4, 3);       // red, green, blue (4096 = 1.0)
    GUEST_FIELD(u32, gain_rg, 4);
    GUEST_FIELD(s16, slot_gain, 10);    // light slots 1 and 2; 0 leaves them
    GUEST_ARRAY(s16, background, 12, 3);
    GUEST_FIELD(u32, background_rg, 12);
    GUEST_FIELD(u32, background_b, 16);
    using guest_record::guest_record;
    // Flag values.
    static constexpr u32 point_lights = 1, own_background = 2, tint_lights = 4, tint_background = 8;
};

// `sky_layer`: a textured band of the sky dome between two rows, with one
// texture slot per column.
#pragma once
#include "game/records/guest_record.h"

struct sky_layer : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(s16, first_row, 0);
    GUEST_FIELD(s16, second_row, 2);
    GUEST_ARRAY(s16, texture_slot, 4, 32);  // by column, -1 no quad
    using guest_record::guest_record;
};

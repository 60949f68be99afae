// `screen_point`: a point on the screen as the coprocessor projects it: x and
// y as signed halfwords, together one word.
#pragma once
#include "game/records/guest_record.h"

struct screen_point : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    GUEST_FIELD(u32, xy, 0);
    using guest_record::guest_record;
};

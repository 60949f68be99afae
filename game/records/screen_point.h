// A point on the drawing surface: x and y as signed halfwords.
#pragma once
#include "game/records/guest_record.h"

struct screen_point : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    using guest_record::guest_record;
};

// `area_link`: an entry of an area's curve-link table: +4 the address of the
// four u16 control-point indices of one cubic Bezier curve.
#pragma once
#include "game/records/guest_record.h"

struct area_link : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, control_points, 4);
    using guest_record::guest_record;
};

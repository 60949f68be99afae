// `point_move` (16 bytes): an eased move of a camera point from a start
// point toward a moving target.
#pragma once
#include "game/records/guest_record.h"

struct point_move : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(s16, progress, 0);   // 0..4096
    GUEST_FIELD(s16, step, 2);       // 4096 / frames; 0 no move running
    GUEST_ARRAY(s16, start, 4, 3);
    GUEST_FIELD(u32, stamp, 12);     // camera frame of the last advance
    using guest_record::guest_record;
};

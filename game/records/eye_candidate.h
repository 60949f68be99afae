// `eye_candidate` (8 bytes): an eye position tried by the start-view search,
// with its score.
#pragma once
#include "game/records/guest_record.h"

struct eye_candidate : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, point, 0, 3);
    GUEST_FIELD(s16, score, 6);
    using guest_record::guest_record;
};

// `probe_point`: one entry of a class's probe-point table (class descriptor
// +60), one run of entries per variant.
#pragma once
#include "game/records/guest_record.h"

struct probe_point : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, offset, 0, 3);  // in the frame of the bone (or of the object)
    GUEST_FIELD(s16, bone, 6);       // 0: the object's own transform
    using guest_record::guest_record;
};

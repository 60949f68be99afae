// `quaternion`: a rotation as four s16, the scalar part first, 4096 = 1.0.
#pragma once
#include "game/records/guest_record.h"

struct quaternion : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, q, 0, 4);
    GUEST_ARRAY(u32, word, 0, 2);  // q0 | q1 << 16 and q2 | q3 << 16, as copied whole
    using guest_record::guest_record;
};

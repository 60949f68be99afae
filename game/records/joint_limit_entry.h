// `joint_limit_entry`: one joint's row in the jointed machine's per-variant
// table of the image (five 10-byte entries, 50 bytes, per variant).
#pragma once
#include "game/records/guest_record.h"

struct joint_limit_entry : guest_record {
    static constexpr u32 record_size = 10;
    static constexpr u32 row_size = 5 * record_size;
    GUEST_FIELD(s16, minimum, 0);
    GUEST_FIELD(s16, maximum, 2);
    GUEST_FIELD(s16, acceleration, 4);   // velocity units per frame
    GUEST_FIELD(s16, maximum_speed, 6);  // velocity units
    GUEST_FIELD(u16, link_length, 8);    // to the next joint (entry 4: to the tool point); 0 not measured
    using guest_record::guest_record;
};

// `probe_params`: the reach probe of a character class (class descriptor +60),
// shared by the grab probe and the held-object check.
#pragma once
#include "game/records/guest_record.h"

struct probe_params : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(s16, height, 2);  // above the object's position
    GUEST_FIELD(s16, reach, 4);   // ahead of the object
    using guest_record::guest_record;
};

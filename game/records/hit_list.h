#pragma once
#include "game/records/guest_record.h"

// `hit_list` (object +168).
struct hit_list : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, attack, 0);
    GUEST_FIELD(u32, matrix, 4);          // gte_matrix placing the attack, 0 the object's own
    GUEST_FIELD(u32, count, 12);
    using guest_record::guest_record;
};

// `level_buffer_pair`: the record of a level image through which the ranged
// attacker's trail code reaches the level's vertex and primitive tables (12
// bytes; word +0 is not the work buffers' own).
#pragma once
#include "game/records/guest_record.h"

struct level_buffer_pair : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, vertices, 4);    // the trail vertex table
    GUEST_FIELD(u32, primitives, 8);  // the trail primitive table
    using guest_record::guest_record;
};

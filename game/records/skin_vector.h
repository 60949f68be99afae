// `skin_vector`: one entry of a skinned mesh's second vector array (the
// source vertices of the skin pass): x, y, z as signed halfwords and the
// weight of bone B (0 follows bone A only, 4096 follows bone B fully).
#pragma once
#include "game/records/guest_record.h"

struct skin_vector : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, xy_word, 0);  // x | y << 16, as the coprocessor takes it
    GUEST_FIELD(s16, z, 4);
    GUEST_FIELD(s16, weight, 6);   // entries of equal weight form one run
    using guest_record::guest_record;
};

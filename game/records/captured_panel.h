// `captured_panel` (48 bytes): four corners of a model face and its unit
// normal, as the panel actor copies them at creation.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

struct captured_panel : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(short_vector, a, 0);
    GUEST_SUBRECORD(short_vector, b, 8);
    GUEST_SUBRECORD(short_vector, c, 16);
    GUEST_SUBRECORD(short_vector, d, 24);
    GUEST_SUBRECORD(long_vector, normal, 32);  // length 4096, from A, B and C
    using guest_record::guest_record;
};

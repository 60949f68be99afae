// The start-up picture (archive entry 38): its size and, after the header,
// its 16-bit pixels, uploaded to video memory as they are.
#pragma once
#include "game/records/guest_record.h"

struct startup_picture_record : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(s16, width, 16);
    GUEST_FIELD(s16, height, 18);
    using guest_record::guest_record;
    u32 pixels() const { return at + 20; }
};

// The picture the archive loader shows when the disc cannot be read: a 20-byte
// head with its size, then 16-bit pixels.
#pragma once
#include "game/records/guest_record.h"

struct error_picture : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(s16, width, 16);
    GUEST_FIELD(s16, height, 18);
    using guest_record::guest_record;
    u32 pixels() const { return at + record_size; }
};

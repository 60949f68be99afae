// The caller's 12-byte record of a whole file on the disc, filled by
// disc_file_find from the disc library's search record.
#pragma once
#include "game/records/guest_record.h"

struct disc_file : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_ARRAY(u8, position, 0, 4);  // minute, second, sector (BCD), fourth byte
    GUEST_FIELD(u32, size, 4);        // bytes, rounded up to a word
    GUEST_FIELD(u32, name, 8);        // the caller's name pointer
    using guest_record::guest_record;
};

// Records of disc files: the caller's 12-byte record filled by disc_file_find,
// and the disc library's 24-byte search record it is filled from.
#pragma once
#include "game/records/guest_record.h"

struct disc_file : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_ARRAY(u8, position, 0, 4);  // minute, second, sector (BCD), fourth byte
    GUEST_FIELD(u32, size, 4);        // bytes, rounded up to a word
    GUEST_FIELD(u32, name, 8);        // the caller's name pointer
    using guest_record::guest_record;
};

struct cd_file_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(u8, position, 0, 4);  // cd_position of the first sector
    GUEST_FIELD(u32, size, 4);        // bytes, as the directory record gives it
    GUEST_ARRAY(u8, name, 8, 16);     // identifier with its version suffix, NUL-terminated
    using guest_record::guest_record;
};

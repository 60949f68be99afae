// The disc library's 24-byte file search record: the caller's record that
// cd_file_search fills, and each entry of its directory cache.
#pragma once
#include "game/records/guest_record.h"

struct cd_file_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(u8, position, 0, 4);  // cd_position of the first sector
    GUEST_FIELD(u32, size, 4);        // bytes, as the directory record gives it
    GUEST_ARRAY(u8, name, 8, 16);     // identifier with its version suffix, NUL-terminated
    using guest_record::guest_record;
};

// One directory of the disc's path table as the file search caches it.
#pragma once
#include "game/records/guest_record.h"

struct cd_path_record : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u32, number, 0);   // index + 1
    GUEST_FIELD(u32, parent, 4);   // 0 ends the cache
    GUEST_FIELD(u32, extent, 8);   // first sector of the directory
    GUEST_ARRAY(u8, name, 12, 32);  // NUL-terminated identifier
    using guest_record::guest_record;
};

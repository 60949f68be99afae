// `map_header`: the first chunk of a map or level file.
#pragma once
#include "game/records/guest_record.h"

struct map_header : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, size, 4);
    GUEST_FIELD(s16, chunk_count, 12);  // the header included
    GUEST_FIELD(s32, area, 16);         // map file: its area; level file: minus the area count
    GUEST_FIELD(u32, tag_directory, 20);
    using guest_record::guest_record;
};

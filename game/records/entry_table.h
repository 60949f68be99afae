// `entry_table` (object +168, component 0x100): a 20-byte header and then 20
// bytes per entry.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 entry_table_entry_size = 20;

struct entry_table : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, data, 0);      // class +104
    GUEST_FIELD(u32, aim_matrix, 4);  // a gte_matrix some classes aim from (the mounted gun: its model part 16)
    GUEST_FIELD(u32, count, 8);     // class u16 +108
    GUEST_FIELD(u32, entries, 16);  // the entries after the header
    using guest_record::guest_record;
};

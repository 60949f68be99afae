// `track_record` (object +172, component 0x200): a 32-byte header and then 8
// bytes per track entry.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 track_entry_size = 8;
constexpr u32 track_record_active = 0x100;  // set at creation

struct track_record : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, flags, 12);
    GUEST_FIELD(s16, current, 16);   // -1 at creation
    GUEST_FIELD(u32, entries, 28);   // the entries after the header
    using guest_record::guest_record;
};

// `save_list`: what the memory-card menu lists for one card slot (724 bytes):
// the cursor and fifteen entries, one per card block.
#pragma once
#include "game/records/guest_record.h"

// Entry labels: text ids of the game's text table.
namespace save_label {
constexpr u32 damaged = 375, empty = 377, other_data = 378, saved_game = 379;
}

struct save_list_entry : guest_record {
    static constexpr u32 record_size = 48;
    static constexpr u32 title_size = 36;
    GUEST_FIELD(u32, label, 0);       // save_label::
    GUEST_FIELD(s32, number, 4);      // file number, -1 none
    GUEST_FIELD(u32, selectable, 8);
    GUEST_ARRAY(u8, title, 12, 36);   // 8-bit upper-case text
    using guest_record::guest_record;
};

struct save_list : guest_record {
    static constexpr u32 record_size = 724;
    static constexpr u32 entry_count = 15;
    GUEST_FIELD(s32, cursor, 0);  // entry index, -1 none
    using guest_record::guest_record;
    save_list_entry entry(u32 i) const { return save_list_entry(*ctx, at + 4 + save_list_entry::record_size * i); }
};

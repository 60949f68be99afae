// `help_state`: the help-hint display (12 bytes, one instance), and the
// "HELP" block of the save data that keeps it with the read marks of the 16
// hints.
#pragma once
#include "game/records/guest_record.h"

struct help_state_record : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, help_flags, 0);    // 0x20 hides the hint text
    GUEST_FIELD(u16, current_hint, 2);  // the hint on screen, 0 none
    GUEST_FIELD(u16, shown_frames, 4);
    GUEST_FIELD(u16, hint_page, 6);     // position in the hint's text list
    GUEST_FIELD(u32, hint_record, 8);   // the help_hint whose handler runs
    using guest_record::guest_record;
};

struct help_save_block : guest_record {
    static constexpr u32 record_size = 276;
    static constexpr u32 tag_value = 0x504c4548;  // "HELP"
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u16, version, 4);
    GUEST_FIELD(u16, size, 6);
    GUEST_FIELD(u16, hint_count, 8);
    GUEST_FIELD(u16, spare, 10);
    GUEST_FIELD(u16, help_flags, 12);
    GUEST_FIELD(u16, current_hint, 14);
    GUEST_FIELD(u16, shown_frames, 16);
    GUEST_FIELD(u16, hint_page, 18);
    GUEST_ARRAY(u8, hint_flags, 20, 16);  // the low byte of each hint's flags
    using guest_record::guest_record;
};

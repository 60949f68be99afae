// `help_hint`: one of the 16 records of the help-hint table (24 bytes). The
// level, area and text list are executable data; a level's code module enters
// the handlers of the records its help list names.
#pragma once
#include "game/records/guest_record.h"

struct help_hint : guest_record {
    static constexpr u32 record_size = 24;
    static constexpr u16 read = 0x10;     // shown and read: never shown again
    GUEST_FIELD(u8, key, 0);              // the level the hint belongs to
    GUEST_FIELD(s8, area, 1);             // -1 any area
    GUEST_FIELD(u16, flags, 2);           // the low byte is saved
    GUEST_FIELD(u32, text_list, 4);       // u16 text ids by hint page
    GUEST_FIELD(u32, handler, 8);         // the level code's handler, 0 none
    GUEST_FIELD(u32, handler_word, 12);   // kept by the handler
    GUEST_FIELD(u16, index, 16);          // the record's own number
    using guest_record::guest_record;
};

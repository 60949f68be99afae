// The debug text's records: the caller's cursor (where and how text goes),
// the debug font and its 5-byte glyphs.
#pragma once
#include "game/records/guest_record.h"

struct text_cursor : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, view, 0);       // render view whose current ordering table receives the packets
    GUEST_FIELD(u32, font, 4);       // debug_font
    GUEST_FIELD(s16, margin, 8);     // left edge of the text box
    GUEST_FIELD(s16, top, 10);       // origin row: the first line starts here
    GUEST_FIELD(s16, box_width, 12);
    GUEST_FIELD(s16, box_height, 14);
    GUEST_FIELD(u16, depth, 16);     // ordering-table entry of every packet
    GUEST_FIELD(u32, base_colour, 20);  // the colour a fresh line starts with
    GUEST_FIELD(s16, x, 24);         // pen position
    GUEST_FIELD(s16, y, 26);         // top of the current line
    GUEST_FIELD(u32, colour, 28);    // 0x00BBGGRR
    using guest_record::guest_record;
};

struct debug_font : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, texture_id, 0);
    GUEST_FIELD(u32, glyphs, 4);  // one glyph per character from code 32 on
    GUEST_FIELD(u16, line_height, 8);
    GUEST_FIELD(u16, baseline, 8);  // the same word, as the menu text uses it: added to the cursor row
    using guest_record::guest_record;
};

struct glyph : guest_record {
    static constexpr u32 record_size = 5;
    GUEST_FIELD(u8, u, 0);        // added to the font texture's u0
    GUEST_FIELD(u8, v, 1);
    GUEST_FIELD(u8, width, 2);
    GUEST_FIELD(u8, advance, 3);  // pen movement
    GUEST_FIELD(u8, height, 4);   // bit 7: 256 - height pixels, reaching 3 below the base line
    using guest_record::guest_record;
};

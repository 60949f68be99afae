// The menus' bitmap-font text: the drawing state a caller keeps on its stack.
// The font and its glyphs are the debug text's records (text_cursor.h).
#pragma once
#include "game/records/guest_record.h"

struct menu_text_state : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, font, 0);          // debug_font
    GUEST_FIELD(u32, colour, 4);        // red +4, green +5, blue +6 (128 = the texture's own)
    GUEST_FIELD(s16, x, 8);             // left edge of the next glyph
    GUEST_FIELD(s16, y, 10);            // the line's reference row
    GUEST_FIELD(s16, transparency, 12); // above 0: semi-transparent glyphs
    GUEST_FIELD(u32, transparency_word, 12);  // with the halfword after it, as the card menu writes it
    GUEST_FIELD(u32, view, 16);         // render_view whose entry 0 receives the glyphs
    using guest_record::guest_record;
};

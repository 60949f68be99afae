// `hud_text`: a typed text box of the HUD (60 bytes, inside its owner's data
// record): the text, how far it is typed, its box, its scroll and its font.
#pragma once
#include "game/records/guest_record.h"

namespace hud_text_bits {
constexpr u16 box = 0x01;           // draw the background box
constexpr u16 start_at_bottom = 0x02;
constexpr u16 inserted = 0x04;      // typing inside an inserted text
constexpr u16 measure_only = 0x08;
constexpr u16 capitals = 0x10;
}  // namespace hud_text_bits

struct hud_text : guest_record {
    static constexpr u32 record_size = 60;
    GUEST_FIELD(u32, text_start, 0);     // 0: idle
    GUEST_FIELD(u32, text_current, 4);
    GUEST_FIELD(s16, typed, 8);          // characters of text_current typed
    GUEST_FIELD(u16, text_flags, 10);    // hud_text_bits::
    GUEST_FIELD(u32, box_colour, 12);
    GUEST_FIELD(s16, type_counter, 16);
    GUEST_FIELD(s16, type_delay, 18);    // >= 0 frames a character, < 0 characters a frame
    GUEST_FIELD(u16, type_state, 20);    // 0 typing, 1 finished or paused
    GUEST_FIELD(s16, text_x, 22);
    GUEST_FIELD(s16, text_y, 24);
    GUEST_FIELD(u16, box_width, 26);
    GUEST_FIELD(u16, box_height, 28);
    GUEST_FIELD(u16, text_bottom, 30);
    GUEST_FIELD(u32, text_colour, 32);   // colour at the start of text_current
    GUEST_FIELD(s16, scroll, 36);        // y of text_current's first line
    GUEST_FIELD(s16, scroll_target, 38);
    GUEST_FIELD(u32, font, 40);          // hud_font
    GUEST_FIELD(u32, blink, 44);
    GUEST_FIELD(u32, insert_list, 48);   // text addresses for the insertion codes
    GUEST_FIELD(u32, saved_text, 52);
    GUEST_FIELD(u16, saved_typed, 56);
    GUEST_FIELD(u16, insert_next, 58);
    using guest_record::guest_record;
};

// The font of a text box: its image slot, its glyphs and its line height.
struct hud_font : guest_record {
    static constexpr u32 record_size = 10;
    GUEST_FIELD(u32, image_slot, 0);
    GUEST_FIELD(u32, glyphs, 4);         // hud_glyph records from character 0x20
    GUEST_FIELD(u16, line_height, 8);    // also the tab width
    using guest_record::guest_record;
};

struct hud_glyph : guest_record {
    static constexpr u32 record_size = 5;
    GUEST_FIELD(u8, u, 0);        // added to the font image's first corner
    GUEST_FIELD(u8, v, 1);
    GUEST_FIELD(u8, width, 2);
    GUEST_FIELD(u8, advance, 3);
    GUEST_FIELD(u8, height, 4);   // bit 7: 256 - h, the glyph reaching 3 pixels below the line
    using guest_record::guest_record;
};

// `text_layout`: a layout state of the font text library (two fixed ones:
// packet mode and every other mode) and the background box packet it writes
// first in packet mode.
#pragma once
#include "game/records/guest_record.h"

struct text_layout : guest_record {
    static constexpr u32 record_size = 72;  // the mesh-mode state has 60 (its +60 on is the other state)
    GUEST_FIELD(u32, font, 0);           // font_descriptor
    GUEST_FIELD(u32, flags, 4);          // font_flag::
    GUEST_ARRAY(s16, corner_colour, 8, 4);  // top-left, top-right, bottom-left, bottom-right
    GUEST_FIELD(u32, block, 16);         // text_glyph_block or 0
    GUEST_FIELD(u32, emitter, 20);       // the glyph emitter's guest address
    GUEST_FIELD(s16, right_limit, 24);
    GUEST_FIELD(u16, box_bottom, 26);
    GUEST_FIELD(s16, pen_x, 28);
    GUEST_FIELD(s16, base_y, 30);
    GUEST_FIELD(s16, line, 32);          // -1 before the first line
    GUEST_FIELD(s16, line_height, 34);
    GUEST_FIELD(s16, line_bottom, 36);
    GUEST_FIELD(u8, scale, 38);          // 16 = 1:1
    GUEST_FIELD(u8, alignment, 39);      // low nibble vertical (1 bottom, 2 centre, 3 top), high horizontal
    GUEST_FIELD(s8, blend, 40);
    GUEST_FIELD(u8, gradient, 41);
    GUEST_FIELD(u16, word_end, 42);      // measuring: pen at the end of the last word
    GUEST_FIELD(u16, break_width, 44);   // measuring: line width up to the last break
    GUEST_FIELD(u16, word_start, 46);    // measuring: pen at the start of the current word
    GUEST_FIELD(u16, break_height, 48);  // measuring: line height at the last break
    GUEST_FIELD(u32, colour_table, 52);  // packet mode
    GUEST_FIELD(u32, mesh, 52);          // mesh mode: the mesh instance
    GUEST_FIELD(u32, first_packet, 56);  // packet mode: 0 when there was no room
    GUEST_FIELD(u32, mesh_matrix, 56);   // mesh mode: the matrix handed to mesh_instance_create
    GUEST_FIELD(u32, write_cursor, 60);  // packet mode from here on
    GUEST_FIELD(u32, last_packet, 64);
    GUEST_FIELD(u32, depth_cue, 68);     // IR0: 0 own colours .. 4096 far colour
    using guest_record::guest_record;
    u8 vertical() const { return alignment() & 0xf; }
};

// The darkening box over a font's box: a draw-mode word, then a flat
// semi-transparent quad.
struct text_box_packet : guest_record {
    static constexpr u32 record_size = 28;
    static constexpr u8 words = 6;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u8, length, 3);
    GUEST_FIELD(u32, mode, 4);
    GUEST_FIELD(u32, colour, 8);
    GUEST_ARRAY(u32, xy, 12, 4);
    using guest_record::guest_record;
};

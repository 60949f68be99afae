// `font_descriptor`: a font of the font text library with its screen box and
// drawing settings (game data), the glyph set it names and the 5-byte glyph
// records of that set.
#pragma once
#include "game/records/guest_record.h"

// Font flags (+0), copied into the layout state's flags; measuring,
// line_start and line_hidden are the library's own state bits.
namespace font_flag {
constexpr u32 background = 0x1;        // packet mode: a darkening quad over the box first
constexpr u32 vertical_place = 0x2;    // the block of lines placed by the vertical alignment
constexpr u32 wrap = 0x4;              // words wrap at the right limit (implies vertical_place)
constexpr u32 clip = 0x8;              // without wrap: a glyph crossing the limit ends the layout
constexpr u32 measuring = 0x10;        // state: a measuring pass runs
constexpr u32 line_start = 0x20;       // state: the pen is at a line start
constexpr u32 picture_colour_3 = 0x40; // pictures take colour index 3 on every corner
constexpr u32 newline_ends = 0x80;     // a newline character ends the layout
constexpr u32 code_ends = 0x100;       // a code character without an action ends the layout
constexpr u32 line_window = 0x200;     // the caller's first line and line limit apply
constexpr u32 line_hidden = 0x400;     // state: the current line is not drawn
constexpr u32 upper_case = 0x800;      // a-z drawn with the glyphs of A-Z
constexpr u32 picture_flat = 0x1000;   // pictures do not raise the measured line height
}  // namespace font_flag

// Output modes (+20).
constexpr u8 font_output_packets = 0, font_output_mesh = 1;

struct font_descriptor : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u32, flags, 0);          // font_flag::
    GUEST_FIELD(u32, glyph_set, 4);      // font_glyph_set
    GUEST_FIELD(u16, box_x, 8);
    GUEST_FIELD(u16, box_y, 10);
    GUEST_FIELD(u32, box_xy, 8);         // both, as one word (callers move a box with it)
    GUEST_FIELD(s16, box_width, 12);
    GUEST_FIELD(s16, box_height, 14);
    GUEST_FIELD(u8, margin_x, 16);
    GUEST_FIELD(u8, margin_y, 17);
    GUEST_FIELD(u8, letter_spacing, 18); // pixels after every glyph
    GUEST_FIELD(u8, line_spacing, 19);   // pixels between lines
    GUEST_FIELD(u8, output_mode, 20);    // font_output_packets, font_output_mesh; others draw nothing
    GUEST_FIELD(u8, scale, 21);          // 16 = 1:1
    GUEST_FIELD(u8, alignment, 22);      // low nibble vertical, high nibble horizontal
    GUEST_FIELD(s8, blend, 23);          // negative opaque, else the semi-transparency mode
    GUEST_FIELD(u32, colour_keys, 24);   // colour_keys list; 0 = the default list (stored on first use)
    GUEST_FIELD(u16, colour, 28);        // default colour index of all four corners
    GUEST_FIELD(u16, glyph_capacity, 30);  // glyphs room is made for when not measured
    GUEST_FIELD(s32, mesh_duration, 36);   // mesh mode: mesh_descriptor +16
    GUEST_FIELD(u32, mesh_flags, 40);      // mesh mode: mesh_descriptor +20
    GUEST_FIELD(u32, mesh_update, 44);     // mesh mode: mesh_descriptor +24
    GUEST_FIELD(u32, mesh_anim, 48);       // mesh mode: mesh_descriptor +28
    using guest_record::guest_record;
};

struct font_glyph_set : guest_record {
    static constexpr u32 record_size = 10;
    GUEST_FIELD(u32, texture, 0);        // index into the texture slot table
    GUEST_FIELD(u32, glyphs, 4);         // glyph_record array from code 32 on
    GUEST_FIELD(u16, height, 8);         // unscaled line height
    using guest_record::guest_record;
};

struct glyph_record : guest_record {
    static constexpr u32 record_size = 5;
    static constexpr u8 descender = 0x80;  // in height: 256 - height texels, drawn lower
    GUEST_FIELD(u8, u, 0);               // from the texture's u
    GUEST_FIELD(u8, v, 1);
    GUEST_FIELD(u8, width, 2);
    GUEST_FIELD(u8, advance, 3);         // unscaled pen step
    GUEST_FIELD(u8, height, 4);
    using guest_record::guest_record;
};

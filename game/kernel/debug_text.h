// The game's debug text: glyphs of the debug font and inline texture images
// drawn as GPU sprites into a render view, and a formatter that lays text
// out in pixels inside a box, with word wrap and per-line alignment.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/text_cursor.h"
#include "runtime/core/guest_function.h"

// Writes the number right-aligned into a 12-byte buffer (width 0 = none, at
// most 11); the address of its first character.
GUEST_DECLARE(0x8009d604, text_format_number, (u32 value, u32 buffer, u32 width, u32 flags) -> u32);
// 0, or 3 when the packet buffer is full.
GUEST_DECLARE(0x8009d760, text_draw_char, (text_cursor cursor, u32 character) -> u32);
// Mode 2 centres the string on x, 3 ends it at x, others start at x.
GUEST_DECLARE(0x8009d93c, text_draw_string, (text_cursor cursor, u32 string, u32 mode) -> void);
GUEST_DECLARE(0x8009dc30, text_printf, (text_cursor cursor, u32 format, guest_varargs values) -> void);
// The values are consecutive words from the address given.
GUEST_DECLARE(0x8009dc60, text_vprintf, (text_cursor cursor, u32 format, u32 values) -> void);
// Depth is the ordering-table entry; 0, or 3 when the packet buffer is full.
GUEST_DECLARE(0x800b01b4, texture_sprite_draw, (u32 id, u32 view, s16 x, s32 y, u32 depth, u32 colour) -> u32);

// text_format_number flags.
constexpr u32 number_hex = 0x1;  // implies unsigned
constexpr u32 number_unsigned = 0x2;
constexpr u32 number_zero_pad = 0x4;

// Inline codes of a string drawn by text_draw_string; codes 1 to 4 carry a
// 4-byte little-endian word.
constexpr u8 text_code_colour = 1;
constexpr u8 text_code_image_top = 2;
constexpr u8 text_code_image_centre = 3;
constexpr u8 text_code_image_bottom = 4;

constexpr u32 text_line_buffer = 0x80101544;    // 80 characters and codes, then 0
constexpr u32 text_line_capacity = 80;
constexpr u32 text_number_buffer = 0x80101598;  // 12 bytes
GUEST_GLOBAL_ARRAY(u8, text_digits, 0x800e3cd4, 16);
// Conversion handlers of text_vprintf for the characters 'c' to 'x'.
GUEST_GLOBAL_ARRAY(u32, text_conversion_table, 0x800bf090, 22);

// The handlers the conversion table names (labels inside text_vprintf).
constexpr u32 text_conv_alignment = 0x8009dfa4;
constexpr u32 text_conv_indirect = 0x8009e020;
constexpr u32 text_conv_hex = 0x8009e028;
constexpr u32 text_conv_unsigned = 0x8009e02c;
constexpr u32 text_conv_decimal = 0x8009e030;
constexpr u32 text_conv_string = 0x8009e0ac;
constexpr u32 text_conv_code = 0x8009e0f0;
constexpr u32 text_conv_width = 0x8009e24c;

// The font text library: lays strings out in a font's screen box (line
// layout, word wrap, alignment, formatting codes) and draws them as GPU
// packets linked into a render view or as a mesh instance.
//
// A text is laid out in one or two passes over a layout state: a measuring
// pass when the font needs one (wrapping, vertical placement, centred or
// right-aligned lines), which records every line in a text_glyph_block, then
// the building pass, which hands every visible glyph to the state's emitter.
// The draw entries at the end run the passes for one text in one call.
#pragma once
#include "game/records/font_descriptor.h"
#include "game/records/glyph_quad.h"
#include "game/records/guest_global.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/text_glyph_block.h"
#include "game/records/text_layout_record.h"
#include "runtime/core/guest_function.h"

// Line layout (text_layout.cpp). The layout routines return 1, or 0 when the
// text no longer fits and the layout must stop.
// output: packet mode the depth-cue factor (0 own colours .. 4096 far colour),
// mesh mode the matrix for the mesh instance (0 none).
GUEST_DECLARE(0x800921a8, text_layout_begin, (text_layout state, font_descriptor font, u32 output) -> void);
GUEST_DECLARE(0x80092440, text_layout_char, (text_layout state, u32 code) -> u32);
// Building pass: places one glyph (advance and height unscaled); space 1 for a word-breaking space.
GUEST_DECLARE(0x80091fe4, text_layout_place_glyph,
              (text_layout state, glyph_quad quad, u32 advance, u32 height, u32 space) -> u32);
// hard 1: the text's start, a newline, the end of the measuring pass; 0: a wrap.
GUEST_DECLARE(0x80091b7c, text_layout_newline, (text_layout state, u32 hard) -> u32);
GUEST_DECLARE(0x80092704, text_layout_number, (text_layout state, s32 value) -> u32);
GUEST_DECLARE(0x800927f4, text_layout_picture, (text_layout state, u32 texture) -> u32);  // texture slot index

// Output (font_mesh.cpp). The measured block (or 0) is the result of the builds.
GUEST_DECLARE(0x80093004, font_text_mesh_build, (text_layout state) -> u32);
// The packet-mode glyph emitter: x the glyph's left edge, y its bottom edge.
GUEST_DECLARE(0x8009150c, font_glyph_emit_packets, (text_layout state, glyph_quad quad, s16 x, s16 y) -> void);
// The mesh-mode emitter, reached by address through the state: the game's own code.
constexpr u32 font_glyph_emit_mesh = 0x8009193c;
GUEST_INTERPRETED(font_glyph_emit_mesh, font_glyph_emit_mesh, disc_code, "the font library's mesh glyph emitter");
// index: packet mode the ordering-table entry of the view's current table;
// mesh mode the third argument of mesh_instance_attach.
GUEST_DECLARE(0x80092360, font_text_mesh_place, (text_layout state, u32 view, u32 index) -> void);
GUEST_DECLARE(0x8009337c, font_text_mesh_free, (u32 block) -> void);  // a text_glyph_block or 0
GUEST_DECLARE(0x800933a0, font_text_mesh_build_measured, (text_layout state, u32 block) -> u32);

// Formatting codes (text_format.cpp). arguments: an array of words that
// codes pick by number (values, strings, text ids), or 0.
// Result: where the layout stopped, the terminating 0 when it all fitted.
GUEST_DECLARE(0x80092a48, text_layout_string, (text_layout state, u32 text, u32 arguments) -> u32);
GUEST_DECLARE(0x80092a10, text_layout_string_id, (text_layout state, u32 text_id, u32 arguments) -> u32);  // 1: all laid out
GUEST_DECLARE(0x80093408, text_layout_plain, (text_layout state, u32 text) -> u32);  // no codes
GUEST_DECLARE(0x800933d0, text_layout_plain_id, (text_layout state, u32 text_id) -> u32);  // 1: all laid out
// cursor: the address of a word holding the text address; left after the number.
GUEST_DECLARE(0x80091400, parse_number, (u32 cursor) -> s32);

// Draw entries (text_draw.cpp). kept: a block from a measuring entry for the
// same font, text and arguments, or 0 to measure here.
GUEST_DECLARE(0x8009359c, font_text_draw,
              (font_descriptor font, u32 text, u32 output, u32 view, u32 index, u32 kept, u32 arguments) -> void);
GUEST_DECLARE(0x80093698, font_text_draw_plain,
              (font_descriptor font, u32 text, u32 output, u32 view, u32 index, u32 kept) -> void);
GUEST_DECLARE(0x80093780, font_text_draw_id,
              (font_descriptor font, u32 text_id, u32 output, u32 view, u32 index, u32 kept, u32 arguments) -> void);
GUEST_DECLARE(0x8009387c, font_text_draw_plain_id,
              (font_descriptor font, u32 text_id, u32 output, u32 view, u32 index, u32 kept) -> void);
// Measure once: the block the caller keeps and frees, 0 when the font needs no measuring.
GUEST_DECLARE(0x80093460, font_text_mesh_create_id, (font_descriptor font, u32 text_id, u32 arguments) -> u32);
GUEST_DECLARE(0x80093504, font_text_mesh_create_plain_id, (font_descriptor font, u32 text_id) -> u32);
// Makes a 32-byte face of a mesh instance show one character (the game's own
// code, run in the interpreter); no result read.
GUEST_IMPORT(0x80093964, face_set_glyph, (u32 face, u32 character) -> void, disc_code);

// The two layout states: packet mode, and every other output mode (whose
// state is 60 bytes long and ends where the other begins).
constexpr u32 text_packet_state = 0x800fe9f4;
constexpr u32 text_mesh_state = 0x800fe9b8;
constexpr u32 text_mesh_state_size = 60;

// Game data of the library.
constexpr u32 text_block_heap_tag = 0x800be9a4;
GUEST_GLOBAL_ARRAY(u32, text_code_actions, 0x800be9b4, 106);  // action address of code characters 10 .. 115
constexpr u32 text_action_first = 10, text_action_last = 115;
constexpr u32 text_picture_table = 0x800df4a0;  // rows of nine u32 texture indices, as many as the data holds
constexpr u32 text_picture_columns = 9;
GUEST_GP_GLOBAL(u32, text_picture_set, 2140, 0x800f046c);         // the row in use

// The action addresses of the code table.
namespace text_code {
constexpr u32 no_action = 0x80092b4c, less_than = 0x80092b68, skip = 0x80092b74, picture = 0x80092b88,
              number = 0x80092bd8, nested = 0x80092c10, nested_id = 0x80092c54, newline = 0x80092c90,
              count = 0x80092cb8, nbsp = 0x80092d44, scale = 0x80092d70, colour = 0x80092d8c,
              alignment = 0x80092e5c;
}

// Nested texts deeper than this end the layout (a text that names itself).
constexpr u32 text_nesting_limit = 8;

// Scripted 2-D overlays: the list head, one node per running overlay, the
// 12-byte script command and the arrow packet the overlays draw.
#pragma once
#include "game/records/guest_record.h"

// The head of the circular list of overlay nodes (and the first two words of
// every node): next and prev, the head's own address when empty.
struct list_link : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    using guest_record::guest_record;
};

// The text style block a node carries for its script's text commands: the
// first 32 bytes of a font descriptor. The node's block selects packet output
// (+20 = 0), so the text library reads nothing past +31 of it.
struct overlay_font : guest_record {
    static constexpr u32 record_size = 32;
    static constexpr u32 flag_line_spacing = 0x4;  // set with +19 = 1 by a text command
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, glyph_set, 4);
    GUEST_FIELD(s16, box_x, 8);
    GUEST_FIELD(s16, box_y, 10);
    GUEST_FIELD(s16, box_width, 12);
    GUEST_FIELD(s16, box_height, 14);
    GUEST_FIELD(u8, margin, 16);
    GUEST_FIELD(u8, first_line, 17);
    GUEST_FIELD(u8, letter_spacing, 18);
    GUEST_FIELD(u8, line_spacing, 19);
    GUEST_FIELD(u8, output_mode, 20);  // 0: GPU packets
    GUEST_FIELD(u8, scale, 21);
    GUEST_FIELD(u8, alignment, 22);    // the text command's operand B
    GUEST_FIELD(u8, blend, 23);
    GUEST_FIELD(u32, colour_keys, 24);
    GUEST_FIELD(u16, colour, 28);
    GUEST_FIELD(u16, capacity, 30);
    using guest_record::guest_record;
};

struct overlay_node : guest_record {
    static constexpr u32 record_size = 92;
    static constexpr u32 hidden = 0x1;  // flags bit: not drawn
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, flags, 8);
    GUEST_FIELD(u32, script, 12);
    GUEST_FIELD(u32, view, 16);
    GUEST_FIELD(u32, ot_index, 20);
    GUEST_FIELD(u32, packet_bytes, 24);
    GUEST_SUBRECORD(overlay_font, font, 28);
    GUEST_ARRAY(u32, text_args, 60, 8);
    using guest_record::guest_record;
};

struct overlay_command : guest_record {
    static constexpr u32 record_size = 12;
    static constexpr u8 end_opcode = 16;
    static constexpr u32 skip_bit = 0x100;  // of the first word
    GUEST_FIELD(u8, opcode, 0);
    GUEST_FIELD(u8, options, 1);  // bit 0: skip
    GUEST_FIELD(u32, word, 0);
    GUEST_FIELD(u16, a, 4);
    GUEST_FIELD(u16, b, 6);
    GUEST_FIELD(u16, c, 8);
    GUEST_FIELD(u16, d, 10);
    using guest_record::guest_record;
    bool skipped() const { return (word() & skip_bit) != 0; }
    void set_skipped(bool on) const { set_word(on ? word() | skip_bit : word() & ~skip_bit); }
};

// A draw-mode word and a semi-transparent shaded triangle (command 0x32).
struct gpu_mode_triangle_packet : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u8, length, 3);
    GUEST_FIELD(u32, mode, 4);
    GUEST_FIELD(u32, colour, 8);
    GUEST_FIELD(u8, command, 11);
    GUEST_FIELD(s16, x0, 12);
    GUEST_FIELD(s16, y0, 14);
    GUEST_FIELD(u32, colour1, 16);
    GUEST_FIELD(s16, x1, 20);
    GUEST_FIELD(s16, y1, 22);
    GUEST_FIELD(u32, colour2, 24);
    GUEST_FIELD(s16, x2, 28);
    GUEST_FIELD(s16, y2, 30);
    using guest_record::guest_record;
};

// GPU packets of the view-mode overlays. Each starts with a prim_tag whose
// top byte is its word count.
#pragma once
#include "game/records/guest_record.h"

// A shaded line from white at its first point to black at its second.
struct overlay_line_packet : guest_record {
    static constexpr u32 record_size = 20;
    static constexpr u32 words = 4;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, colour0, 4);  // command 0x52 in the top byte
    GUEST_FIELD(s16, x0, 8);
    GUEST_FIELD(s16, y0, 10);
    GUEST_FIELD(u32, colour1, 12);
    GUEST_FIELD(s16, x1, 16);
    GUEST_FIELD(s16, y1, 18);
    using guest_record::guest_record;
};

// A texture page command and a dot outside the drawing area: switches the
// semi-transparency to subtraction for the packets the GPU draws after it.
struct overlay_mode_packet : guest_record {
    static constexpr u32 record_size = 16;
    static constexpr u32 words = 3;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u8, command, 11);  // 0x68; the colour bytes are not written
    GUEST_FIELD(u32, position, 12);
    using guest_record::guest_record;
};

// One screen row of the other frame buffer, drawn again with additive
// semi-transparency.
struct overlay_glow_packet : guest_record {
    static constexpr u32 record_size = 24;
    static constexpr u32 words = 5;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, colour, 8);  // command 0x66 in the top byte
    GUEST_FIELD(s16, x, 12);
    GUEST_FIELD(s16, y, 14);
    GUEST_FIELD(u8, u, 16);
    GUEST_FIELD(u8, v, 17);
    GUEST_FIELD(s16, width, 20);
    GUEST_FIELD(s16, height, 22);
    using guest_record::guest_record;
};

// A semi-transparent rectangle after a texture page command.
struct overlay_tint_packet : guest_record {
    static constexpr u32 record_size = 20;
    static constexpr u32 words = 4;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, colour, 8);  // command 0x62 in the top byte
    GUEST_FIELD(s16, x, 12);
    GUEST_FIELD(s16, y, 14);
    GUEST_FIELD(s16, width, 16);
    GUEST_FIELD(s16, height, 18);
    using guest_record::guest_record;
};

// An opaque black rectangle.
struct overlay_bar_packet : guest_record {
    static constexpr u32 record_size = 16;
    static constexpr u32 words = 3;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, colour, 4);  // command 0x60 in the top byte
    GUEST_FIELD(s16, x, 8);
    GUEST_FIELD(s16, y, 10);
    GUEST_FIELD(s16, width, 12);
    GUEST_FIELD(s16, height, 14);
    using guest_record::guest_record;
};

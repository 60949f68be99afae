// The packets of the closing noise fade (fade kind 1): the message frame's
// polylines, the grey rectangles, the noise tiles and their palette uploads.
#pragma once
#include "game/records/guest_record.h"

// A draw-mode word and a semi-transparent polyline of three points, ended by
// the terminator word.
struct noise_frame_packet : guest_record {
    static constexpr u32 record_size = 28;
    static constexpr u32 words = 6;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, command, 8);      // 0x4a and the colour
    GUEST_ARRAY(u32, point, 12, 3);    // x | y << 16
    GUEST_FIELD(u32, terminator, 24);  // 0x55555555
    using guest_record::guest_record;
};

// A draw-mode word and a monochrome rectangle (command 0x62 and the grey).
struct noise_rect_packet : guest_record {
    static constexpr u32 record_size = 20;
    static constexpr u32 words = 4;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, command, 8);
    GUEST_FIELD(u32, position, 12);  // x | y << 16
    GUEST_FIELD(u32, size, 16);      // width | height << 16
    using guest_record::guest_record;
};

// A draw-mode word and a textured rectangle of free size (command 0x66).
struct noise_tile_packet : guest_record {
    static constexpr u32 record_size = 24;
    static constexpr u32 words = 5;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, command, 8);
    GUEST_FIELD(u32, position, 12);
    GUEST_FIELD(u32, texcoord, 16);  // u, v and the palette id
    GUEST_FIELD(u32, size, 20);
    using guest_record::guest_record;
};

// A copy of one 16-colour palette row into VRAM, then a texture cache flush.
struct noise_palette_packet : guest_record {
    static constexpr u32 record_size = 52;
    static constexpr u32 words = 12;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, command, 4);      // 0xa0000000
    GUEST_FIELD(u32, position, 8);     // x | y << 16 in VRAM
    GUEST_FIELD(u32, size, 12);        // 16 | 1 << 16
    GUEST_ARRAY(u16, colour, 16, 16);
    GUEST_FIELD(u32, flush, 48);       // 0x01000000
    using guest_record::guest_record;
};

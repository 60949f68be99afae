// GPU packets the debug text builds in the packet buffer: a tag word (linked
// into an ordering table by prim_tag_link) and the command words after it.
#pragma once
#include "game/records/guest_record.h"

// A draw-mode word and a textured sprite of variable size (5 command words).
struct sprite_packet : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, command, 8);    // 0x64 and the colour
    GUEST_FIELD(u32, position, 12);  // x | y << 16
    GUEST_FIELD(u32, texcoord, 16);  // u | v << 8 | palette << 16
    GUEST_FIELD(u32, size, 20);      // width | height << 16
    using guest_record::guest_record;
};

// A textured four-point polygon (9 command words); the last two texture
// coordinates are halfwords.
struct quad_packet : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, command, 4);  // 0x2c and the colour
    GUEST_FIELD(u32, xy0, 8);
    GUEST_FIELD(u32, uv0, 12);  // u0, v0, palette
    GUEST_FIELD(u32, xy1, 16);
    GUEST_FIELD(u32, uv1, 20);  // u1, v1, texture page
    GUEST_FIELD(u32, xy2, 24);
    GUEST_FIELD(u16, uv2, 28);
    GUEST_FIELD(u32, xy3, 32);
    GUEST_FIELD(u16, uv3, 36);
    using guest_record::guest_record;
};

// The tag word that starts every packet and every ordering-table entry: the
// address of the next packet in the low 24 bits, the packet's command word
// count in the top byte.
struct prim_tag : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, word, 0);
    GUEST_FIELD(u8, length, 3);  // the top byte of the word, as prim_merge_adjacent reads and writes it
    using guest_record::guest_record;
};

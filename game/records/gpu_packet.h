// GPU primitives as the game builds them in the packet buffer. Each starts
// with the tag word that links it into an ordering table: the next packet's
// address in the low 24 bits, the packet's word count after the tag above.
// Screen points are one word each: x in the low halfword, y in the high.
#pragma once
#include "game/records/guest_record.h"

// A flat line (command 0x40): the HUD inset map's lines.
struct gpu_line_packet : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, colour, 4);  // command in the top byte
    GUEST_ARRAY(u32, xy, 8, 2);
    using guest_record::guest_record;
};

// A flat polyline of four points and its end marker (command 0x4c): the
// inset map's arrow.
struct gpu_polyline4_packet : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, colour, 4);
    GUEST_ARRAY(u32, xy, 8, 4);
    GUEST_FIELD(u32, end, 24);  // 0x55555555
    using guest_record::guest_record;
};

// A draw-mode word followed by a semi-transparent flat line (command 0x42):
// the reticle's strokes.
struct gpu_mode_line_packet : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, mode, 4);
    GUEST_FIELD(u32, colour, 8);
    GUEST_ARRAY(u32, xy, 12, 2);
    using guest_record::guest_record;
};

// One corner of a shaded quad: its colour word, then its point.
struct gpu_shaded_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, colour, 0);  // the first corner's carries the command (0x3a) in its top byte
    GUEST_FIELD(u32, xy, 4);
    using guest_record::guest_record;
};

// A draw-mode word followed by a semi-transparent shaded quad: the reticle's
// gauge fills.
struct gpu_mode_quad_packet : guest_record {
    static constexpr u32 record_size = 40;
    static constexpr u32 vertex_count = 4;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, mode, 4);
    gpu_shaded_vertex vertex(u32 i) const { return table_entry<gpu_shaded_vertex>(*ctx, at + 8, i); }
    using guest_record::guest_record;
};

// A shaded polyline of three points and its end marker (command 0x58): the
// developer panels' frame strips.
struct gpu_shaded_polyline3_packet : guest_record {
    static constexpr u32 record_size = 32;
    static constexpr u32 vertex_count = 3;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, end, 28);  // 0x55555555
    gpu_shaded_vertex vertex(u32 i) const { return table_entry<gpu_shaded_vertex>(*ctx, at + 4, i); }
    using guest_record::guest_record;
};

// A shaded quad (command 0x38 in the first corner's colour word): the sky's body.
struct gpu_shaded_quad_packet : guest_record {
    static constexpr u32 record_size = 36;
    static constexpr u32 vertex_count = 4;
    GUEST_FIELD(u32, tag, 0);
    gpu_shaded_vertex vertex(u32 i) const { return table_entry<gpu_shaded_vertex>(*ctx, at + 4, i); }
    using guest_record::guest_record;
};

// One corner of a textured shaded quad: colour, point, texture coordinates
// (corners 0 and 1 carry the palette and the texture page in the high half).
struct gpu_textured_vertex : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, colour, 0);
    GUEST_FIELD(u32, xy, 4);
    GUEST_FIELD(u32, uv_word, 8);
    GUEST_FIELD(u16, uv, 8);
    using guest_record::guest_record;
};

// A textured shaded quad (command 0x3c, 0x3e semi-transparent): the sky's layers.
struct gpu_textured_quad_packet : guest_record {
    static constexpr u32 record_size = 52;
    static constexpr u32 vertex_count = 4;
    GUEST_FIELD(u32, tag, 0);
    gpu_textured_vertex vertex(u32 i) const { return table_entry<gpu_textured_vertex>(*ctx, at + 4, i); }
    using guest_record::guest_record;
};

// A draw-mode packet: the tag and one draw-mode command word.
struct gpu_mode_packet : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, mode, 4);
    using guest_record::guest_record;
};

// A textured sprite of any size (command 0x64, 0x66 semi-transparent).
struct gpu_sprite_packet : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, colour, 4);
    GUEST_FIELD(u32, xy, 8);
    GUEST_FIELD(u32, uv_clut, 12);  // u, v, then the palette id
    GUEST_FIELD(u32, size, 16);     // width, then height
    using guest_record::guest_record;
};

// A menu glyph: a draw-mode packet for the glyph's texture page, then its
// sprite; the two are merged into one packet once written.
struct gpu_glyph_packet : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_SUBRECORD(gpu_mode_packet, mode, 0);
    GUEST_SUBRECORD(gpu_sprite_packet, sprite, 8);
    using guest_record::guest_record;
};

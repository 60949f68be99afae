// GPU packets as the game builds them in its packet buffers. Each starts with
// the tag word that links it into an ordering table: the next packet's address
// in the low 24 bits, the number of command words after the tag in the top
// byte. Screen points are one word each: x in the low halfword, y in the high.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/texture_set.h"
#include "game/records/world_material.h"

// A draw-mode word and a textured sprite of variable size (5 command words).
struct gpu_mode_sprite_packet : guest_record {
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
// A screen point as one packet word: x in the low half, y in the high.
inline u32 screen_xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

struct gpu_flat_textured_quad_packet : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, command, 4);  // 0x2c and the colour
    GUEST_FIELD(u32, xy0, 8);
    GUEST_FIELD(u32, uv0, 12);  // u0, v0, palette
    GUEST_FIELD(u32, xy1, 16);
    GUEST_FIELD(u32, uv1, 20);  // u1, v1, texture page
    GUEST_FIELD(u16, page, 22);
    GUEST_FIELD(u32, xy2, 24);
    GUEST_FIELD(u16, uv2, 28);
    GUEST_FIELD(u32, xy3, 32);
    GUEST_FIELD(u16, uv3, 36);
    using guest_record::guest_record;
    // The corners of an upright width x height rectangle at (x, y) showing
    // the whole of `image`.
    void set_image_rectangle(s32 x, s32 y, s32 width, s32 height, const texture_slot_record& image) const {
        set_xy0(screen_xy(x, y));
        set_uv0(image.corner0_word());
        set_xy1(screen_xy(x + width, y));
        set_uv1(image.corner1_word());
        set_xy2(screen_xy(x, y + height));
        set_uv2(image.corner2());
        set_xy3(screen_xy(x + width, y + height));
        set_uv3(image.corner3());
    }
    // A glow sprite's corners: a square about (x, y) with half extents a and
    // b along its turned axes, stretched by 1.5 across the screen (16-bit
    // arithmetic, the halves rounded down), showing the whole of `material`.
    void set_glow_diamond(s16 x, s16 y, s16 a, s16 b, const world_material& material) const {
        const s16 wide_a = (s16)(a + (a >> 1)), wide_b = (s16)(b + (b >> 1));
        set_xy0(screen_xy((s16)(x - wide_b), (s16)(y + a)));
        set_uv0(material.corner0_clut());
        set_xy1(screen_xy((s16)(x + wide_a), (s16)(y + b)));
        set_uv1(material.corner1_page());
        set_xy2(screen_xy((s16)(x - wide_a), (s16)(y - b)));
        set_uv2(material.corner2_uv());
        set_xy3(screen_xy((s16)(x + wide_b), (s16)(y - a)));
        set_uv3(material.corner3_uv());
    }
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

// Any packet as the primitive setters fill it.
struct gpu_packet : guest_record {
    static constexpr u32 record_size = 40;  // the largest: a drawing environment's nine words
    GUEST_FIELD(u32, tag, 0);               // link to the next packet in the low 24 bits
    GUEST_FIELD(u8, length, 3);             // command words that follow
    GUEST_ARRAY(u32, command, 4, 9);
    using guest_record::guest_record;
};

// A flat line (command 0x40): the HUD inset map's lines.
struct gpu_line_packet : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, colour, 4);  // command in the top byte
    GUEST_ARRAY(u32, xy, 8, 2);
    using guest_record::guest_record;
};

// A flat polyline of three points and its end marker (command 0x48): the
// inventory's progress frame.
struct gpu_polyline3_packet : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, colour, 4);  // command in the top byte
    GUEST_ARRAY(u32, xy, 8, 3);
    GUEST_FIELD(u32, end, 20);    // 0x55555555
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
// gauge fills and the meshes' darkening copies (a triangle's is the first
// three corners, 32 bytes).
struct gpu_mode_quad_packet : guest_record {
    static constexpr u32 record_size = 40;
    static constexpr u32 vertex_count = 4;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u8, length, 3);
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

// A textured shaded quad (command 0x3c, 0x3e semi-transparent): the sky's
// layers and the world mesh's quads. The world mesh's textured shaded
// triangles (command 0x34, 0x36; 40 bytes) are its first three corners.
struct gpu_textured_quad_packet : guest_record {
    static constexpr u32 record_size = 52;
    static constexpr u32 vertex_count = 4;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u8, code, 7);       // the command byte, above the first corner's colour
    GUEST_FIELD(u16, palette, 14);  // above the first corner's texture coordinates
    GUEST_FIELD(u16, page, 26);     // above the second corner's texture coordinates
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

// A draw-mode word followed by a flat rectangle of any size (command 0x60,
// 0x62 semi-transparent): the card menu's darkening of the screen.
struct gpu_mode_rectangle_packet : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, mode, 4);
    GUEST_FIELD(u32, colour, 8);  // command in the top byte
    GUEST_FIELD(u32, xy, 12);
    GUEST_FIELD(u32, size, 16);  // width, then height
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

// A draw-mode word and a flat rectangle of variable size (4 command words).
struct gpu_mode_rect_packet : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u8, length, 3);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, command, 8);    // 0x60 / 0x62 and the colour
    GUEST_FIELD(u32, position, 12);  // x | y << 16
    GUEST_FIELD(u16, width, 16);
    GUEST_FIELD(u16, height, 18);
    using guest_record::guest_record;
};

// `glyph_quad`: the texture rectangle handed to a glyph emitter; a texture
// slot record has the same shape, so a picture hands its slot record itself.
#pragma once
#include "game/records/guest_record.h"

struct glyph_quad : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u8, width, 2);
    GUEST_FIELD(u8, height, 3);          // bit 7: a descender
    GUEST_FIELD(u8, u0, 4);
    GUEST_FIELD(u8, v0, 5);
    GUEST_FIELD(u16, clut, 6);
    GUEST_FIELD(u8, u1, 8);
    GUEST_FIELD(u8, v1, 9);
    GUEST_FIELD(u16, page, 10);          // texture page word
    GUEST_FIELD(u8, u2, 12);
    GUEST_FIELD(u8, v2, 13);
    GUEST_FIELD(u8, u3, 14);
    GUEST_FIELD(u8, v3, 15);
    using guest_record::guest_record;
};

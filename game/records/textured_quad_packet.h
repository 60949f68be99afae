// `textured_quad_packet`: a four-point textured polygon as the drawing
// processor takes it from an ordering-table chain (tag, command, then a
// screen point and a texture word per corner).
#pragma once
#include "game/records/guest_record.h"

struct textured_quad_packet : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, tag, 0);          // next packet (low 24 bits) and the length in words above them
    GUEST_FIELD(u32, command, 4);      // command byte over the colour
    GUEST_FIELD(u32, xy0, 8);
    GUEST_FIELD(u32, uv0_clut, 12);    // u, v of corner 0 and the colour table
    GUEST_FIELD(u32, xy1, 16);
    GUEST_FIELD(u32, uv1_page, 20);    // u, v of corner 1 and the texture page
    GUEST_FIELD(u32, xy2, 24);
    GUEST_FIELD(u16, uv2, 28);
    GUEST_FIELD(u32, xy3, 32);
    GUEST_FIELD(u16, uv3, 36);
    // The screen point of corner k (xy0 .. xy3).
    void set_xy(u32 k, u32 v) const { store<u32>(8 + 8 * k, v); }
    using guest_record::guest_record;
};

// `texture_frame`: one entry of the texture frame table: where a picture lies
// in a loaded texture set (four corners' u, v, colour table and page).
#pragma once
#include "game/records/guest_record.h"

struct texture_frame : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u8, width, 2);
    GUEST_FIELD(u8, height, 3);
    GUEST_FIELD(u8, u0, 4);
    GUEST_FIELD(u8, v0, 5);
    GUEST_FIELD(u32, corner0, 4);      // u, v of corner 0 and the colour table id
    GUEST_FIELD(u16, corner0_uv, 4);
    GUEST_FIELD(u16, clut, 6);
    GUEST_FIELD(u32, corner1, 8);      // u, v of corner 1 and the texture page word
    GUEST_FIELD(u16, corner1_uv, 8);
    GUEST_FIELD(u16, page, 10);
    GUEST_FIELD(u16, corner2, 12);
    GUEST_FIELD(u16, corner3, 14);
    using guest_record::guest_record;
};

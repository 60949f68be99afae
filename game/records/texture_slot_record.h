// One loaded texture image: its size and the texture words of its four
// corners, in the order of the GPU's four-corner textured polygon packet.
#pragma once
#include "game/records/guest_record.h"

struct texture_slot_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u8, width, 2);
    GUEST_FIELD(u8, height, 3);
    GUEST_FIELD(u32, corner0_word, 4);  // u0, v0, palette
    GUEST_FIELD(u8, u0, 4);
    GUEST_FIELD(u8, v0, 5);
    GUEST_FIELD(u16, palette, 6);
    GUEST_FIELD(u32, corner1_word, 8);  // u1, v1, texture page
    GUEST_FIELD(u16, texture_page, 10);
    GUEST_FIELD(u16, corner2, 12);      // u2, v2
    GUEST_FIELD(u16, corner3, 14);      // u3, v3
    using guest_record::guest_record;
};

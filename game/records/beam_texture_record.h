// `beam_texture_record`: the texture coordinates of the image the relay
// beam's mesh scrolls through (two columns, its first and last row).
#pragma once
#include "game/records/guest_record.h"

struct beam_texture_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u8, left, 4);
    GUEST_FIELD(u8, first_row, 5);
    GUEST_FIELD(u8, right, 14);
    GUEST_FIELD(u8, last_row, 15);
    using guest_record::guest_record;
};

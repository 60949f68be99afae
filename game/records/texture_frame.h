// `texture_frame`: one entry of the texture frame table: where a picture lies
// in a loaded texture set.
#pragma once
#include "game/records/guest_record.h"

struct texture_frame : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, corner_0, 4);     // texture coordinate pairs of the four corners
    GUEST_FIELD(u16, colour_lookup, 6);
    GUEST_FIELD(u16, corner_1, 8);
    GUEST_FIELD(u16, page, 10);
    GUEST_FIELD(u16, corner_2, 12);
    GUEST_FIELD(u16, corner_3, 14);
    using guest_record::guest_record;
};

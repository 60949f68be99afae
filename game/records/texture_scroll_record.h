// `texture_scroll`: the 16-byte record a level class embeds to scroll a
// texture strip through VRAM: its two materials, the speed and the offset,
// both in rows x 4096.
#pragma once
#include "game/records/guest_record.h"

struct texture_scroll : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, source, 0);       // material index of the source strip
    GUEST_FIELD(u32, destination, 4);  // material index of the area the world samples
    GUEST_FIELD(s32, speed, 8);        // added to the offset per advancing update
    GUEST_FIELD(s32, offset, 12);      // kept in 0 .. source height x 4096
    using guest_record::guest_record;
};

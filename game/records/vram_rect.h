// A rectangle of video memory as the graphics library takes it: x, y, width
// and height as signed halfwords.
#pragma once
#include "game/records/guest_record.h"

struct vram_rect : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    GUEST_FIELD(s16, w, 4);
    GUEST_FIELD(s16, h, 6);
    // The hardware routines and the VRAM copy packet send x, y and w, h as
    // the GPU's position and size words.
    GUEST_FIELD(u32, position, 0);
    GUEST_FIELD(u32, size, 4);
    using guest_record::guest_record;
};

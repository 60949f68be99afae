// The graphics library's pair of display buffers: the VRAM rectangles of the
// two buffers (the display size is their width and height) and their drawing
// and display environments.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/vram_rect.h"

struct display_buffers : guest_record {
    static constexpr u32 record_size = 248;
    GUEST_FIELD(u32, state_flags, 0);
    GUEST_FIELD(u32, mode_flags, 4);
    GUEST_SUBRECORD(vram_rect, buffer0, 8);
    GUEST_SUBRECORD(vram_rect, buffer1, 16);
    using guest_record::guest_record;
};

// A drawing environment: where and how the GPU draws (clip rectangle, drawing
// offset, texture window, draw mode, optional background clear) and the
// packet that makes it current.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/vram_rect.h"

struct draw_env : guest_record {
    static constexpr u32 record_size = 92;
    GUEST_SUBRECORD(vram_rect, clip, 0);
    GUEST_FIELD(s16, offset_x, 8);
    GUEST_FIELD(s16, offset_y, 10);
    GUEST_SUBRECORD(vram_rect, texture_window, 12);
    GUEST_FIELD(u16, texture_page, 20);       // E1h bits 0-8 and 11
    GUEST_FIELD(u8, dither, 22);
    GUEST_FIELD(u8, draw_on_display, 23);
    GUEST_FIELD(u8, clear_background, 24);
    GUEST_FIELD(u8, background_r, 25);
    GUEST_FIELD(u8, background_g, 26);
    GUEST_FIELD(u8, background_b, 27);
    GUEST_ARRAY(u32, packet, 28, 16);         // tag and up to 9 command words
    using guest_record::guest_record;
};

// A display environment: the VRAM rectangle shown and how the picture is
// placed on the screen.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/vram_rect.h"

struct display_env : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_SUBRECORD(vram_rect, display_area, 0);
    GUEST_SUBRECORD(vram_rect, screen, 8);   // x, y shift; w range scale (0 full); h lines (0 = 240)
    GUEST_FIELD(u8, interlace, 16);
    GUEST_FIELD(u8, colour_24bit, 17);
    GUEST_FIELD(u8, video_mode, 18);          // 1 PAL; 8 between the mode and the ranges of one apply
    GUEST_FIELD(u8, spare, 19);
    GUEST_FIELD(u32, mode_word, 16);          // interlace, colour_24bit, video_mode and spare as one word
    using guest_record::guest_record;
};

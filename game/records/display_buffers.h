// The game's pair of display buffers: two VRAM areas, the drawing
// environment that draws into each and the display environment that shows
// each, built from one entry of the display-mode table.
#pragma once
#include "game/records/display_env.h"
#include "game/records/draw_env.h"
#include "game/records/guest_record.h"
#include "game/records/vram_rect.h"

struct display_buffers : guest_record {
    static constexpr u32 record_size = 248;
    GUEST_FIELD(u32, state, 0);           // 1 set up; bit 1 display on; 0 shut down
    GUEST_FIELD(u32, mode_flags, 4);      // the mode entry's flags
    using guest_record::guest_record;

    static constexpr u32 display_is_on = 2;
    // Buffer i: its area for clearing (the drawing width: 1.5 x the display
    // width in 24-bit mode), draw_env i (drawing into the other area) and
    // display_env i (showing area i).
    vram_rect rect(u32 i) const { return vram_rect(*ctx, at + 8 + 8 * i); }
    draw_env draw(u32 i) const { return draw_env(*ctx, at + 24 + 92 * i); }
    display_env display(u32 i) const { return display_env(*ctx, at + 208 + 20 * i); }
};

// One entry of the display-mode table of the executable.
struct display_mode_entry : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, width, 0);
    GUEST_FIELD(u16, height, 2);
    GUEST_FIELD(u16, area_a_x, 4);
    GUEST_FIELD(u16, area_a_y, 6);
    GUEST_FIELD(u16, area_b_x, 8);
    GUEST_FIELD(u16, area_b_y, 10);
    GUEST_FIELD(u32, flags, 12);          // bit 0 interlace, bit 1 24-bit colour
    using guest_record::guest_record;
};

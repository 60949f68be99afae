// `font_record`: a font with its drawing settings, as far as code outside the
// font code writes it.
#pragma once
#include "game/records/guest_record.h"

struct font_record : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u16, line_height, 8);  // the developer panels' line spacing
    GUEST_FIELD(s16, box_y, 10);       // the text's y on screen
    GUEST_FIELD(u8, line_gap, 19);     // pixels between two lines
    GUEST_FIELD(u16, colour, 28);
    using guest_record::guest_record;
};

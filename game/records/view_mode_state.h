// `view_mode_state`: the game-wide drawing state that the weapon scope
// switches (mode 0 the normal view), and `view_mode_entry`, one 24-byte entry
// of the game's view-mode table (game data) with the mode's functions.
#pragma once
#include "game/records/guest_record.h"

struct view_mode_state : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, requested, 0);   // view_mode_set takes the mode it leaves from here
    GUEST_FIELD(u32, current, 4);
    GUEST_FIELD(u32, text_depth, 8);  // ordering-table entry of two font-text drawers; 2 after reset
    GUEST_FIELD(u32, parameter, 12);  // the current mode's entry +16
    GUEST_FIELD(u32, colour, 16);     // the current mode's entry +20; 0x808080 after reset
    GUEST_FIELD(u32, view, 20);       // the mode's own render view, or 0
    GUEST_FIELD(u32, spare_a, 24);
    GUEST_FIELD(u32, spare_b, 28);
    using guest_record::guest_record;
};

namespace view_mode_bits {
constexpr u32 set_mask = 0x1;  // draw every pixel with the mask bit set
}

struct view_mode_entry : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, flags, 0);       // view_mode_bits::
    GUEST_FIELD(u32, enter, 4);       // guest function or 0
    GUEST_FIELD(u32, frame, 8);       // per-frame function or 0
    GUEST_FIELD(u32, exit, 12);       // guest function or 0
    GUEST_FIELD(u32, parameter, 16);
    GUEST_FIELD(u32, colour, 20);
    using guest_record::guest_record;
};

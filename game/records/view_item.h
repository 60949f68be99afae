// `view_item`: an item of a render view (a model, a light, ...), made by
// view_item_create.
#pragma once
#include "game/records/guest_record.h"

// Flags (+12).
constexpr u32 view_item_hidden = 0x2;
constexpr u32 view_item_drawn = 0x4;   // set while the model was drawn
constexpr u32 view_item_full_bright = 0x20;
constexpr s16 view_item_full_intensity = 3968;

struct view_item : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, flags, 12);
    GUEST_FIELD(u32, draw_routine, 24);  // model items
    GUEST_FIELD(u32, light_index, 28);   // light items
    GUEST_ARRAY(s16, intensity, 60, 3);
    using guest_record::guest_record;
};

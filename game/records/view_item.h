// `view_item`: an item of a render view (a model, a light, ...), made by the
// item constructor of its node's draw list and linked into the view's layer
// of that list by view_item_create. The head (+0 to +27) is common; the rest
// belongs to the item's kind.
#pragma once
#include "game/records/guest_record.h"

// Flags (+12).
constexpr u32 view_item_hidden = 0x2;
constexpr u32 view_item_drawn = 0x4;   // set while the model was drawn; cleared by view_draw before the item
constexpr u32 view_item_full_bright = 0x20;
constexpr u32 view_item_colour_fade = 0x10;  // cleared when a mode-5 colour fade ends
constexpr s16 view_item_full_intensity = 3968;

struct view_item : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_FIELD(u32, next, 0);           // next item of the layer, or the layer's item sentinel
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, owner, 8);          // the draw_node that made it
    GUEST_FIELD(u32, flags, 12);
    GUEST_FIELD(u32, pre_draw, 16);      // guest function or 0, a0 item, a1 view
    GUEST_FIELD(u32, post_draw, 20);
    GUEST_FIELD(u32, draw_routine, 24);  // model items: run by the model layer
    GUEST_FIELD(u32, light_index, 28);   // light items: the view's light slot
    GUEST_FIELD(u32, colour_mode, 28);   // model items: rewritten each frame by the depth cue
    GUEST_ARRAY(s16, colour_a, 32, 3);   // model items: depth-cued colours
    GUEST_FIELD(s16, nearness, 38);      // 0 at the full-fog distance .. 4096 at the no-fog distance
    GUEST_ARRAY(s16, colour_b, 40, 3);
    GUEST_FIELD(u32, light_flags, 56);   // model items: bits 0x2, 0x4, 0x8 lit by the global tint
    GUEST_ARRAY(s16, intensity, 60, 3);  // model items: the first colour vector (colour A)
    GUEST_FIELD(u32, intensity_xy, 60);
    GUEST_ARRAY(s16, second_colour, 68, 3);
    GUEST_FIELD(u32, second_colour_xy, 68);
    using guest_record::guest_record;
};

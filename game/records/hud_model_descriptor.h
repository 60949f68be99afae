// `hud_model_descriptor`: how the HUD and the inventory set up a render view
// of their own for their models (game data of those modules), and the pair
// of handles the view's light is kept in.
#pragma once
#include "game/records/guest_record.h"

struct hud_model_descriptor : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, view_argument, 0);    // first argument of view_create
    GUEST_FIELD(s16, ot_order, 4);         // 2^n ordering-table entries
    GUEST_FIELD(u16, projection, 6);
    GUEST_FIELD(s16, depth_shift, 8);
    GUEST_FIELD(u32, back_colour_rg, 12);  // red and green, two s16
    GUEST_FIELD(u16, back_colour_b, 16);
    // The light's two vectors (three s16 each), handed to direction_node_create
    // in the order +28, +20: its direction, then its colour.
    GUEST_ARRAY(s16, light_colour, 20, 3);
    GUEST_ARRAY(s16, light_direction, 28, 3);
    GUEST_FIELD(u32, camera_matrix, 36);   // a gte_matrix owned by the caller
    using guest_record::guest_record;
};

struct hud_model_handles : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, light_node, 0);
    GUEST_FIELD(u32, light_item, 4);
    using guest_record::guest_record;
};

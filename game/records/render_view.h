// `render_view`: a render view with its two ordering tables (fields read by
// the game flow and the object manager).
#pragma once
#include "game/records/guest_record.h"

struct render_view : guest_record {
    static constexpr u32 record_size = 280;
    GUEST_FIELD(u32, ot_entry, 124);        // ordering-table entry the frame's primitives link into
    GUEST_FIELD(u32, camera_matrix, 128);   // gte_matrix of the view camera
    GUEST_FIELD(u32, background, 216);      // background colour: red and green
    GUEST_FIELD(s16, background_b, 220);    // background colour: blue
    GUEST_ARRAY(s16, light_red, 256, 3);
    GUEST_ARRAY(s16, light_green, 262, 3);
    GUEST_ARRAY(s16, light_blue, 268, 3);
    using guest_record::guest_record;
};

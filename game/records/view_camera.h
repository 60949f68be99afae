// `view_camera_record`: the main view's camera record (its owner's transform),
// read by the world renderer, the mouse look, the aimed shots, the input
// heading and the mods.
#pragma once
#include "game/records/guest_record.h"

namespace view_camera_bits {
constexpr u32 heading_at_once = 0x1;  // the input heading takes the camera heading at once
}

struct view_camera_record : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, camera, 4);  // the main camera (camera_state)
    GUEST_FIELD(u32, flags, 8);
    GUEST_ARRAY(s16, rotation, 12, 9);  // 3 x 3 row by row, 4096 = 1.0; column 2 is the forward direction
    GUEST_ARRAY(s32, position, 32, 3);
    GUEST_FIELD(s16, heading, 46);  // 12-bit
    using guest_record::guest_record;
};

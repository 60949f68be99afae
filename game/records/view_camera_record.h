// `view_camera`: the main view's transform, read by the world renderer, the
// mouse look, the aimed shots and the mods.
#pragma once
#include "game/records/guest_record.h"

struct view_camera_record : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_ARRAY(s16, rotation, 12, 9);  // 3 x 3 row by row, 4096 = 1.0; column 2 is the forward direction
    GUEST_ARRAY(s32, position, 32, 3);
    using guest_record::guest_record;
};

// `view_camera_record`: the owner record of the main camera, as far as the
// input heading reads it.
#pragma once
#include "game/records/guest_record.h"

namespace view_camera_bits {
constexpr u32 heading_at_once = 0x1;  // the input heading takes the camera heading at once
}

struct view_camera_record : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, flags, 8);
    GUEST_FIELD(s16, heading, 46);  // 12-bit
    using guest_record::guest_record;
};

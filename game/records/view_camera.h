// `view_camera_record` (52 bytes): the view transform a camera writes into
// its owner; the main view's (`view_camera`) is read by the world renderer,
// the mouse look, the aimed shots, the input heading and the mods. From +12
// it is laid out as a gte_matrix.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

namespace view_camera_bits {
constexpr u32 heading_at_once = 0x1;  // the input heading takes the camera heading at once
}

struct view_camera_record : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_ARRAY(u32, word, 0, 13);      // the whole record, as camera_init clears it
    GUEST_FIELD(u32, world_view, 0);    // the world render view
    GUEST_FIELD(u32, last_camera, 4);   // the camera that last ran for this owner
    GUEST_FIELD(u32, flags, 8);
    GUEST_SUBRECORD(gte_matrix, matrix, 12);
    GUEST_ARRAY(s16, rotation, 12, 9);  // 3 x 3 row by row, 4096 = 1.0; column 2 is the forward direction
    GUEST_ARRAY(s32, position, 32, 3);
    GUEST_ARRAY(s16, angle, 44, 3);     // pitch, yaw, roll
    GUEST_FIELD(s16, heading, 46);      // 12-bit: the yaw
    using guest_record::guest_record;
    u32 matrix_address() const { return at + 12; }
};

// `camera_state`: a camera controller (the fields read outside the camera code).
#pragma once
#include "game/records/guest_record.h"

namespace camera_flags {
constexpr u32 settle = 0x4;           // cleared when the mouse sets a target
constexpr u32 pitch_target = 0x800;   // pitch_target holds a target
constexpr u32 yaw_target = 0x1000;    // yaw_target holds a target
}
constexpr u16 camera_no_target = 0xffff;

// A camera controller's fields read outside the camera code.
struct camera_state : guest_record {
    static constexpr u32 record_size = 452;
    GUEST_FIELD(u32, flags, 24);            // camera_flags::
    GUEST_FIELD(u16, pitch, 32);            // 12-bit angles, 4096 = one turn
    GUEST_FIELD(u16, yaw, 34);
    GUEST_FIELD(u16, pitch_target, 44);     // camera_no_target = none
    GUEST_FIELD(u16, yaw_target, 46);
    GUEST_FIELD(s16, distance, 56);         // compared with follow_distance for the near test
    GUEST_FIELD(u32, owner, 64);            // the main camera's: view_camera
    GUEST_FIELD(u32, run_flags, 100);       // bit 0: the camera runs
    GUEST_FIELD(s16, follow_distance, 108);
    GUEST_FIELD(u8, mode, 119);
    GUEST_ARRAY(s16, look_at, 148, 3);      // the placed look-at point
    GUEST_ARRAY(s16, eye, 156, 3);          // the placed eye point
    GUEST_ARRAY(s16, eye_source, 164, 3);   // the eye source point
    GUEST_ARRAY(s16, look_source, 180, 3);  // the look-at source point
    GUEST_ARRAY(s16, point_e4, 228, 3);     // points printed by the camera log
    GUEST_ARRAY(s16, point_f4, 244, 3);
    GUEST_ARRAY(s16, point_104, 260, 3);
    using guest_record::guest_record;
    u32 orientation_address() const { return at + 448; }
};

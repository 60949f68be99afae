// `zone_camera_entity`: the camera item of a camera zone's chain, a level
// entity definition of kind 1 that holds a whole camera mode and a fixed eye.
#pragma once
#include "game/records/guest_record.h"

constexpr u16 zone_camera_kind = 1;

struct zone_camera_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u8, link_type, 2);      // of its level_ref: 1 an object definition, 3 a path
    GUEST_FIELD(u32, mode_flags, 24);
    GUEST_ARRAY(s16, angle, 28, 2);     // pitch, yaw
    GUEST_ARRAY(s16, eye, 32, 3);       // the fixed eye; also the position of a looked-at definition
    GUEST_FIELD(u16, kind, 50);
    GUEST_FIELD(s16, distance, 52);
    GUEST_FIELD(s16, look_ahead, 54);
    GUEST_ARRAY(s16, drag, 56, 2);
    GUEST_FIELD(s16, turn_rate, 60);
    GUEST_FIELD(u8, move_frames, 62);
    GUEST_FIELD(u8, mode_number, 63);
    GUEST_ARRAY(u8, limits, 64, 4);     // pitch and yaw steps, pitch and yaw dead zones
    using guest_record::guest_record;
};

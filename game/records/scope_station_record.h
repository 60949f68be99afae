// The private block of a scope station object: its state as cutscenes reset
// it, and the limits, angles, eye bone, zoom and motion level of its view.
#pragma once
#include "game/records/guest_record.h"

namespace scope_station_bits {
constexpr u32 idle = 0x1;
constexpr u32 active = 0x2;
constexpr u32 in_use = 0x8;
}

struct scope_station : guest_record {
    static constexpr u32 record_size = 96;
    GUEST_FIELD(u32, state, 8);
    GUEST_FIELD(s16, yaw_min, 10);
    GUEST_FIELD(s16, yaw_max, 12);
    GUEST_FIELD(s16, pitch_max, 14);
    GUEST_FIELD(s16, pitch_min, 16);
    GUEST_FIELD(s16, pitch, 18);          // kept between uses
    GUEST_FIELD(s16, yaw, 20);
    GUEST_FIELD(u32, eye_bone, 44);       // bone_record whose world matrix places the eye
    GUEST_FIELD(u16, zoom, 68);
    GUEST_FIELD(s32, motion_level, 88);   // 6656..7424
    GUEST_FIELD(s32, motion_rate, 92);
    using guest_record::guest_record;
};

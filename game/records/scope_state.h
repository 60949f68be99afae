// `scope_state_record`: the scope view (the hero's scope, or a scope
// station's view), one global record.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace scope_mode {
constexpr u16 normal = 0, hero = 1, station = 2;
}

struct scope_state_record : guest_record {
    static constexpr u32 record_size = 100;
    GUEST_FIELD(u16, mode, 0);                 // scope_mode::; other values are kept and do nothing
    GUEST_FIELD(s16, pitch, 2);                // 12-bit angles
    GUEST_FIELD(s16, yaw, 4);
    GUEST_FIELD(u16, zoom, 6);                 // 4096 = no magnification
    GUEST_FIELD(s16, zoom_speed, 8);
    GUEST_FIELD(u16, saved_projection, 10);    // the world view's projection distance on entry
    GUEST_FIELD(u16, word_12, 12);
    GUEST_FIELD(u16, word_14, 14);
    GUEST_FIELD(u32, object, 16);              // the hero (scope) or the station
    GUEST_SUBRECORD(gte_matrix, saved_matrix, 20);  // the world view's camera matrix at the last change
    GUEST_HELD_SOUNDS(sounds, 52, 3);           // voice handles, -1 none
    GUEST_FIELD(u32, word_64, 64);
    GUEST_FIELD(s16, reticle_x, 68);           // screen units, centre 256, 120
    GUEST_FIELD(s16, reticle_y, 70);
    GUEST_ARRAY(s16, aim_direction, 72, 3);    // scope: unit vector through the reticle, view space
    GUEST_FIELD(s32, pitch_rate, 80);
    GUEST_FIELD(s32, yaw_rate, 84);
    GUEST_FIELD(s32, stick_x, 88);             // the stick's deflection last frame
    GUEST_FIELD(s32, stick_y, 92);
    GUEST_FIELD(s16, speed_x, 96);             // reticle speeds
    GUEST_FIELD(s16, speed_y, 98);
    using guest_record::guest_record;
};

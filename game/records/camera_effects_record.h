// `camera_effects_record`: screen shake, bounce and roll applied to the view
// once a frame (one global record, 20 bytes).
#pragma once
#include "game/records/guest_record.h"

struct camera_effects_record : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, shake_on, 0);
    GUEST_FIELD(s16, shake_amplitude, 4);  // world units
    GUEST_FIELD(s16, shake_frames, 6);     // -1: until stopped
    GUEST_FIELD(u32, bounce_on, 8);
    GUEST_FIELD(s16, bounce_amplitude, 12);
    GUEST_FIELD(s16, bounce_decay, 14);    // taken from the amplitude each frame
    GUEST_FIELD(s16, bounce_phase, 16);    // 12-bit angle
    GUEST_FIELD(s16, roll, 18);            // 12-bit angle, 0 none
    using guest_record::guest_record;
};

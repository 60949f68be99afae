// `camera_probe_entry` (8 bytes): one of the horizontal probes around a
// camera's eye, a table of the executable.
#pragma once
#include "game/records/guest_record.h"

struct camera_probe_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, angle, 0);   // added to the camera yaw
    GUEST_FIELD(s16, length, 2);
    GUEST_FIELD(u32, flag, 4);    // 1: a hit reports a radial hit
    using guest_record::guest_record;
};

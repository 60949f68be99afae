// `vehicle_shell_block` (object +188 of a vehicle's shell): its two trailing
// particle groups and the updates left before it explodes.
#pragma once
#include "game/records/guest_record.h"

struct vehicle_shell_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_ARRAY(u32, trail, 0, 2);   // particle_group: 0 at the shell, 1 half way back along the last step
    GUEST_FIELD(s32, countdown, 8);  // 60 at creation; 0 explodes at the next update
    using guest_record::guest_record;
};

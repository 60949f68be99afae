// The charged shot's trail particles: one particle (36 bytes, positions and
// velocities in sixteenths of a unit), the group's own data and the
// template's parameter block.
#pragma once
#include "game/records/guest_record.h"

struct charge_trail_particle : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_ARRAY(s32, position, 0, 3);
    GUEST_ARRAY(s32, velocity, 12, 3);
    GUEST_FIELD(s16, value, 24);
    GUEST_FIELD(s16, value_step, 26);
    GUEST_FIELD(u16, age, 28);        // 0 to 4096
    GUEST_FIELD(u16, age_step, 30);
    using guest_record::guest_record;
};

struct charge_trail_data : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, live, 0);        // the live particles come first in the array
    GUEST_FIELD(s16, value_start, 8);
    GUEST_FIELD(s16, value_end, 10);
    using guest_record::guest_record;
};

struct charge_trail_params : guest_record {
    static constexpr u32 record_size = 30;
    GUEST_FIELD(u8, per_frame, 0);
    GUEST_FIELD(u8, life_min, 3);
    GUEST_FIELD(u8, life_max, 4);
    GUEST_ARRAY(s16, spread, 8, 3);
    GUEST_ARRAY(s16, velocity, 16, 3);
    GUEST_ARRAY(s16, velocity_spread, 24, 3);
    using guest_record::guest_record;
};

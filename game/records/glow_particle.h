// `glow_particle`: one element of a converging glow (52 bytes), born on a
// sphere around the group's origin and flying into it; `glow_particle_params`
// its group's parameter block.
#pragma once
#include "game/records/guest_record.h"

namespace glow_particle_bits {
constexpr u16 dead = 0x1;  // neither moved nor drawn
}

struct glow_particle : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_ARRAY(s32, position, 0, 3);       // from the origin, 16.16
    GUEST_ARRAY(s32, velocity, 16, 3);      // per frame, 16.16
    GUEST_ARRAY(s32, acceleration, 32, 3);  // per frame, 16.16
    GUEST_FIELD(u16, flags, 48);
    GUEST_FIELD(u16, progress, 50);         // 0 on the sphere, 4096 at the origin
    using guest_record::guest_record;
    s16 whole(u32 i) const { return load<s16>(4 * i + 2); }  // the integer part of position i
};

struct glow_particle_params : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u16, radius_min, 0);
    GUEST_FIELD(u16, radius_max, 2);      // also the divisor of the progress
    GUEST_FIELD(u16, speed_min, 4);
    GUEST_FIELD(u16, speed_max, 6);
    GUEST_FIELD(u16, acceleration, 8);    // x velocity / 256
    GUEST_FIELD(u16, texture_frame, 10);  // index into texture_frame_table
    GUEST_FIELD(s32, half_width, 12);     // at full progress and depth 16
    GUEST_FIELD(s32, half_height, 16);
    GUEST_FIELD(u32, colour, 20);         // red, green, blue bytes
    using guest_record::guest_record;
};

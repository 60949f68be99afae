// The colour-ramp sprite emitter without spin, a particle type: its element
// `ramp_particle`, its parameter block `ramp_params` and its state area
// `ramp_state`. Positions and velocities are in 1/16 world unit.
#pragma once
#include "game/records/guest_record.h"

// Group flags of this type (besides the particle_group_bits).
namespace ramp_particle_bits {
constexpr u32 shrink_with_age = 0x10000;
constexpr u32 fade_with_age = 0x20000;       // colour toward the effect far colour by age and depth
constexpr u32 local_space = 0x80000;         // particles kept in the emitter's own space
constexpr u32 unturned_velocity = 0x100000;  // world space: spawn velocities not turned
constexpr u32 no_bursts = 0x200000;
constexpr u32 no_near_limit = 0x1000000;     // groups of three only
}  // namespace ramp_particle_bits

struct ramp_particle : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_ARRAY(s32, position, 0, 3);
    GUEST_ARRAY(s32, velocity, 12, 3);
    GUEST_FIELD(u16, colour, 24);  // ramp frame x 128
    GUEST_FIELD(s16, colour_step, 26);
    GUEST_FIELD(u16, age, 28);     // dies at 4096
    GUEST_FIELD(u16, age_step, 30);
    using guest_record::guest_record;
};

struct ramp_params : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_FIELD(u8, burst, 0);
    GUEST_FIELD(u8, countdown_min, 1);
    GUEST_FIELD(u8, countdown_max, 2);
    GUEST_FIELD(u8, life_min, 3);
    GUEST_FIELD(u8, life_max, 4);
    GUEST_ARRAY(s16, spread, 8, 3);          // of the spawn position
    GUEST_ARRAY(s16, velocity, 16, 3);
    GUEST_ARRAY(s16, velocity_spread, 24, 3);
    GUEST_ARRAY(s16, acceleration, 32, 3);
    GUEST_FIELD(u16, texture_frame, 40);     // rewritten every frame from the animation table
    GUEST_FIELD(s8, blending, 42);           // negative opaque, else the GPU semi-transparency mode
    GUEST_FIELD(u8, size, 43);               // 0: the texture frame's own
    GUEST_FIELD(u32, colour_keys, 44);
    GUEST_FIELD(s16, first_frame, 48);       // negative: back from the ramp's last frame
    GUEST_FIELD(s16, last_frame, 50);
    GUEST_FIELD(u32, flags, 52);             // ORed into the group flags
    using guest_record::guest_record;
};

struct ramp_state : guest_record {
    static constexpr u32 record_size = 14;
    GUEST_FIELD(u16, live, 0);
    GUEST_FIELD(s16, countdown, 2);
    GUEST_FIELD(u32, colour_table, 4);
    GUEST_FIELD(s16, first_colour, 8);
    GUEST_FIELD(s16, last_colour, 10);
    GUEST_FIELD(s16, animation, 12);  // 0 on the first frame, then 1 to 14 round
    using guest_record::guest_record;
};

// The colour-ramp sprite emitter with spin, a particle type: its element
// `spin_particle`, its parameter block `spin_params` and its state area
// `spin_state`. Positions and velocities are in 1/16 world unit.
#pragma once
#include "game/records/guest_record.h"

// Group flags of this type (besides the particle_group_bits).
namespace spin_particle_bits {
constexpr u32 keep_group = 0x400;           // ending stops the bursts, the group stays
constexpr u32 shrink_with_age = 0x10000;
constexpr u32 fade_with_age = 0x20000;      // colour toward the effect far colour
constexpr u32 turned = 0x40000;             // quads turned by the particle's angle
constexpr u32 local_space = 0x80000;
constexpr u32 unturned_velocity = 0x100000; // world space: spawn velocities not turned
constexpr u32 no_bursts = 0x200000;
constexpr u32 grow_with_age = 0x400000;
constexpr u32 drag = 0x800000;
constexpr u32 no_near_limit = 0x1000000;
constexpr u32 fixed_offset = 0x2000000;
constexpr u32 segment_offset = 0x4000000;
}  // namespace spin_particle_bits

struct spin_particle : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_ARRAY(s32, position, 0, 3);
    GUEST_ARRAY(s32, velocity, 12, 3);
    GUEST_FIELD(u16, colour, 24);       // ramp frame x 128
    GUEST_FIELD(s16, colour_step, 26);
    GUEST_FIELD(u16, age, 28);          // dies at 4096
    GUEST_FIELD(u16, age_step, 30);
    GUEST_FIELD(u16, angle, 32);
    GUEST_FIELD(s16, spin, 34);
    using guest_record::guest_record;
};

struct spin_params : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_FIELD(u8, burst, 0);
    GUEST_FIELD(u8, countdown_min, 1);
    GUEST_FIELD(u8, countdown_max, 2);
    GUEST_FIELD(u8, life_min, 3);
    GUEST_FIELD(u8, life_max, 4);
    GUEST_FIELD(u8, spin_shift, 5);
    GUEST_ARRAY(s16, offset, 8, 3);
    GUEST_FIELD(s16, depth_bias, 14);
    GUEST_ARRAY(s16, velocity, 16, 3);
    GUEST_ARRAY(s16, spread, 24, 3);
    GUEST_ARRAY(s16, acceleration, 32, 3);
    GUEST_FIELD(u16, texture_frame, 40);
    GUEST_FIELD(s8, blending, 42);      // negative opaque, else the GPU semi-transparency mode
    GUEST_FIELD(u8, size, 43);          // 0: the texture frame's own
    GUEST_FIELD(u32, colour_keys, 44);
    GUEST_FIELD(s16, first_frame, 48);  // negative: back from the ramp's last frame
    GUEST_FIELD(s16, last_frame, 50);
    GUEST_FIELD(u32, flags, 52);        // ORed into the group flags
    using guest_record::guest_record;
};

struct spin_state : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, live, 0);
    GUEST_FIELD(s16, countdown, 2);
    GUEST_FIELD(u32, colour_table, 4);
    GUEST_FIELD(s16, first_colour, 8);
    GUEST_FIELD(s16, last_colour, 10);
    using guest_record::guest_record;
};

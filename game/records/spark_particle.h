// Spark shower particles, a particle type: its element `spark_particle`, its
// parameter block `spark_params`, its state area `spark_state`, and the
// packet each spark is drawn with.
#pragma once
#include "game/records/guest_record.h"

// Group flags of this type (besides the particle_group_bits).
namespace spark_bits {
constexpr u32 single_burst = 0x100;        // no_bursts after the first burst
constexpr u32 bounce = 0x10000;            // two lives, bounce at the floor
constexpr u32 fade_from_bounce = 0x20000;  // with bounce: fade from the first bounce
constexpr u32 fade_over_life = 0x40000;
constexpr u32 no_bursts = 0x200000;
}  // namespace spark_bits

constexpr u16 spark_fade_end = 4864;

struct spark_particle : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_ARRAY(s32, position, 0, 3);  // 1/16 world unit; y grows downward
    GUEST_ARRAY(s32, velocity, 12, 3);
    GUEST_ARRAY(s16, previous, 24, 3); // position at the start of the last step, world units
    GUEST_FIELD(u16, lives, 30);       // floor hits left; 0 dead
    GUEST_FIELD(u16, fade, 32);        // 0 not fading
    GUEST_FIELD(u16, fade_step, 34);
    using guest_record::guest_record;
};

struct spark_params : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u8, countdown_min, 0);
    GUEST_FIELD(u8, countdown_max, 1);
    GUEST_FIELD(u8, burst, 2);
    GUEST_FIELD(u8, fade_frames, 3);     // with fade_over_life
    GUEST_FIELD(u32, head_colour, 4);
    GUEST_FIELD(u32, tail_colour, 8);
    GUEST_ARRAY(s16, velocity, 12, 3);   // emitter's local frame
    GUEST_ARRAY(s16, spread, 20, 3);
    GUEST_FIELD(s16, floor, 28);         // world y of the floor
    GUEST_FIELD(s16, gravity, 30);
    GUEST_FIELD(u32, flags, 32);         // ORed into the group flags
    GUEST_FIELD(u32, sound, 36);         // after every burst; 0 none
    GUEST_FIELD(u8, sound_variants, 40);
    using guest_record::guest_record;
};

struct spark_state : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u16, live, 0);
    GUEST_FIELD(s16, countdown, 2);
    GUEST_FIELD(s32, floor, 36);  // floor x 16
    using guest_record::guest_record;
};

// A draw-mode word and a semi-transparent shaded line (command 0x52).
struct gpu_mode_shaded_line_packet : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, mode, 4);
    GUEST_FIELD(u32, head_colour, 8);  // command in the top byte
    GUEST_FIELD(u8, command, 11);
    GUEST_FIELD(u32, head_xy, 12);
    GUEST_FIELD(u32, tail_colour, 16);
    GUEST_FIELD(u32, tail_xy, 20);
    using guest_record::guest_record;
};

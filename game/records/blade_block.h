// `blade_block`: the private block of the hero's blade object (entity type
// 3), and the view the blade's emitters take of their groups' parameter
// blocks.
#pragma once
#include "game/records/discharge_set.h"
#include "game/records/guest_record.h"

namespace blade_mode_bits {
constexpr u16 swing = 0x1;
constexpr u16 charge = 0x2;
}  // namespace blade_mode_bits

struct blade_block : guest_record {
    static constexpr u32 record_size = 316;
    GUEST_FIELD(u16, modes, 40);             // blade_mode_bits::
    GUEST_FIELD(u16, mode_frames, 42);       // frames since the current mode started
    GUEST_FIELD(u16, charge_count, 44);      // 0..48
    GUEST_FIELD(u32, self, 76);              // the blade object
    GUEST_FIELD(u32, dart_mesh, 124);
    GUEST_FIELD(u32, disc_mesh, 128);
    GUEST_SUBRECORD(discharge_set, discharge, 132);
    GUEST_FIELD(u32, trail_mesh, 192);
    GUEST_FIELD(s32, hum_sound, 244);        // -1 none
    GUEST_FIELD(s32, dart_sound, 248);       // -1 none
    GUEST_FIELD(u32, light, 252);
    GUEST_FIELD(u32, sparks, 288);           // particle groups
    GUEST_FIELD(u32, glow, 292);
    GUEST_FIELD(u32, orb, 296);
    GUEST_FIELD(u32, wall_sparks, 300);
    GUEST_FIELD(u32, reaction_a, 304);
    GUEST_FIELD(u32, streak, 308);
    GUEST_FIELD(u32, reaction_c, 312);
    using guest_record::guest_record;
};

// The parameter block of a blade emitter's template, as the emitters read it.
struct blade_emitter_params : guest_record {
    static constexpr u32 record_size = 50;
    GUEST_FIELD(u8, burst, 0);         // particles per burst
    GUEST_FIELD(u8, life, 3);          // frames
    GUEST_FIELD(u16, speed, 6);
    GUEST_ARRAY(s16, jitter, 8, 3);    // half-widths x, y, z
    GUEST_FIELD(u16, streak_value, 48);
    using guest_record::guest_record;
};

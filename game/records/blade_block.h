// `blade_block`: the private block of the hero's blade object (entity type
// 3), the view the blade's emitters take of their groups' parameter blocks,
// and the request record of the blade's combo gate.
#pragma once
#include "game/records/blade_dart_record.h"
#include "game/records/collision_result.h"
#include "game/records/discharge_set.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace blade_mode_bits {
constexpr u16 swing = 0x1;
constexpr u16 charge = 0x2;
}  // namespace blade_mode_bits

struct blade_block : guest_record {
    static constexpr u32 record_size = 316;
    GUEST_FIELD(u32, word_0, 0);             // cleared at creation, read by no blade code
    GUEST_FIELD(u16, half_4, 4);             // cleared at creation, read by no blade code
    GUEST_SUBRECORD(gte_matrix, hand, 8);    // the weapon's placement in the hero's hand
    GUEST_FIELD(u16, modes, 40);             // blade_mode_bits::
    GUEST_FIELD(u16, mode_frames, 42);       // frames since the current mode started
    GUEST_FIELD(u16, charge_count, 44);      // 0..48
    GUEST_FIELD(u32, self, 76);              // the blade object
    GUEST_SUBRECORD(blade_dart, dart, 84);
    GUEST_FIELD(u32, dart_mesh, 124);        // the same words as seen from the block
    GUEST_FIELD(u32, disc_mesh, 128);
    GUEST_SUBRECORD(discharge_set, discharge, 132);
    GUEST_FIELD(u32, trail_mesh, 192);
    GUEST_SUBRECORD(collision_result, hit, 196);  // the last world or object test
    GUEST_HELD_SOUND(hum_sound, 244);        // -1 none
    GUEST_HELD_SOUND(dart_sound, 248);       // -1 none
    GUEST_FIELD(u32, light, 252);            // point_light, or 0 when it could not be made
    GUEST_SUBRECORD(gte_matrix, light_matrix, 256);  // its translation is the light's place
    GUEST_FIELD(u32, sparks, 288);           // particle groups
    GUEST_FIELD(u32, glow, 292);
    GUEST_FIELD(u32, orb, 296);
    GUEST_FIELD(u32, wall_sparks, 300);
    GUEST_FIELD(u32, reaction_a, 304);
    GUEST_FIELD(u32, streak, 308);
    GUEST_FIELD(u32, reaction_c, 312);       // a scattered burst (puff_state), not a spin group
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

// What the game data hands the combo gate.
struct blade_combo_ask : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, granted_value, 0);  // handed back when the step is granted
    GUEST_FIELD(u16, step, 6);           // combo step 0, 1 or 2
    using guest_record::guest_record;
};

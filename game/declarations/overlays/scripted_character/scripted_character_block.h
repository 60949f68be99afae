// `scripted_character_block`: the scripted character's private block
// (object +188), and the bits of its flags word.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace scripted_character_bits {
constexpr u32 three_attacks = 0x1;      // spray variant: particle groups C and D, attack 2
constexpr u32 walks_home = 0x2;         // back to the home position without a target
constexpr u32 random_turn = 0x4;        // may turn after an idle animation
constexpr u32 abort = 0x8;              // ends every wait of the task
constexpr u32 abort_on_hit = 0x10;      // abort when flags E has 0x1 or 0x40
constexpr u32 abort_on_push = 0x20;     // abort when flags E has 0x2
constexpr u32 abort_on_target = 0x40;   // abort once a target reference is set
constexpr u32 contact_attack = 0x80;
constexpr u32 effect_attack = 0x100;    // meshes A and B (also idle animation 15)
constexpr u32 spray_attack = 0x200;     // particle groups C and D
constexpr u32 attacks = contact_attack | effect_attack | spray_attack;
constexpr u32 pass_clears = abort | abort_on_hit | abort_on_push | abort_on_target;
}  // namespace scripted_character_bits

struct scripted_character_block : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u32, mesh_a, 0);          // mesh_instance: the scaled effect body
    GUEST_FIELD(u32, mesh_b, 4);          // mesh_instance
    GUEST_FIELD(u32, mesh_c, 8);          // mesh_instance: the ribbon, moved with bone 9
    GUEST_FIELD(u32, particles_a, 12);    // particle_group: emitter at the effect origin
    GUEST_FIELD(u32, particles_b, 16);    // particle_group: impact marker of the effect ray
    GUEST_FIELD(u32, particles_c, 20);    // particle_group of the spray, 0 without three_attacks
    GUEST_FIELD(u32, particles_d, 24);    // likewise
    GUEST_FIELD(u32, flags, 28);          // scripted_character_bits::
    GUEST_FIELD(s16, target_memory, 32);  // frames; 150 on alert
    GUEST_FIELD(s16, effect_reach, 34);   // ray length in world units
    GUEST_FIELD(s16, effect_phase, 36);   // 0 off, 1..10 rising, 11 on, negative falling
    GUEST_FIELD(s16, hold_frames, 38);    // message 200
    GUEST_FIELD(s16, hold_value, 40);     // message 200, answered by message 201
    GUEST_FIELD(u32, hit_sound_at, 44);   // frame counter when hit sound 43 last played
    GUEST_HELD_SOUND(effect_sound, 48);   // looped effect sound handle, -1 none
    using guest_record::guest_record;
};

// `beam_turret_block`: the private block of level 4c's beam turret, a gun
// that turns towards a target point and holds a beam while told to fire.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace beam_turret_bits {
constexpr u32 active = 0x1, aim = 0x2, fire = 0x4;
}

struct beam_turret_block : guest_record {
    static constexpr u32 record_size = 92;
    GUEST_ARRAY(s32, target, 0, 3);  // the point aimed at, written by other code
    GUEST_ARRAY(s16, angle, 16, 3);  // pitch, yaw, roll; 4096 a turn
    GUEST_FIELD(u32, control, 24);   // beam_turret_bits::; other bits kept
    GUEST_FIELD(u32, saved_control, 28);
    GUEST_ARRAY(u32, mesh, 32, 3);   // beam, muzzle, impact
    GUEST_FIELD(u32, glow_group, 48);
    GUEST_FIELD(u32, impact_group, 52);
    GUEST_ARRAY(s16, ahead, 64, 3);  // a point ahead of the turret, fixed at creation
    GUEST_HELD_SOUND(fire_sound, 72);    // -1 none
    GUEST_HELD_SOUND(impact_sound, 76);  // -1 none
    GUEST_ARRAY(s32, impact, 80, 3);     // where the impact sound plays
    using guest_record::guest_record;
};

// The field of the impact particles' parameter record that the turret aims
// back along the beam.
struct beam_turret_impact_params : guest_record {
    static constexpr u32 record_size = 18;
    GUEST_ARRAY(s16, direction, 12, 3);
    using guest_record::guest_record;
};

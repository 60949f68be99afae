// `rotor_block`: the private block (object +188) of level 2c's rotor, whose
// model part 1 spins about the vertical axis while the object bobs.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct rotor_block : guest_record {
    static constexpr u32 record_size = 108;
    GUEST_FIELD(s32, spin, 92);    // angle accumulator; the angle is spin >> 12 (4096 a turn)
    GUEST_FIELD(s32, speed, 96);   // added to spin every frame
    GUEST_FIELD(s32, home_y, 100); // the object's y at creation
    GUEST_HELD_SOUND(sound, 104);  // looping sound handle (owner word), -1 none
    using guest_record::guest_record;
};

// `rotator_block`: the rotating machine's private block (object +188).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct rotator_block : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, mesh, 0);            // mesh_instance riding on part 1, 0 none
    GUEST_FIELD(s16, turn_angle, 4);      // part 1, 12-bit
    GUEST_FIELD(s16, extension, 6);       // parts 2 and 3
    GUEST_FIELD(s16, spin_angle, 8);      // part 4
    GUEST_FIELD(s16, colour_mode, 10);    // rotator::colour_modes
    GUEST_HELD_SOUND(motor_voice, 12);    // sound 80, -1 none
    GUEST_FIELD(u32, motor_pitch, 16);    // note x 128 + fine step
    GUEST_HELD_SOUND(hum_voice, 20);      // sound 81, -1 none
    GUEST_FIELD(u32, last_hit_sound, 24); // frame counter when sound 86 last played
    GUEST_FIELD(u32, kept_value, 28);     // kept for level code
    using guest_record::guest_record;
};

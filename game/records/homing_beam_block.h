// `homing_beam_block`: the private block (object +188) of the homing beam.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct homing_beam_block : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, beam, 0);    // mesh_instance
    GUEST_FIELD(u32, end_a, 4);   // mesh_instance; its world translation is end A
    GUEST_FIELD(u32, end_b, 8);
    GUEST_HELD_SOUND(sound, 12);  // handle, -1 none
    using guest_record::guest_record;
};

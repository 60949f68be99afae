// `staged_effect_block`: the private block (object +188) of level 6a's staged
// effect object: the shrinking effect mesh and the two stage sounds.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct staged_effect_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, mesh, 0);      // mesh_instance, 0 none
    GUEST_HELD_SOUNDS(sound, 4, 2);  // the hum, then the second stage's sound; -1 none
    using guest_record::guest_record;
};

#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// `held_sound_block`: the front of the private block of the classes that keep
// one looping sound in their word +20.
struct held_sound_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_HELD_SOUND(sound, 20);  // handle, -1 none
    using guest_record::guest_record;
};

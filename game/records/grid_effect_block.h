// `grid_effect_block`: the private block of the grid effect.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct grid_effect_block : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_HELD_SOUND(sound, 4);  // handle, -1 none; the sound system's owner word
    using guest_record::guest_record;
};

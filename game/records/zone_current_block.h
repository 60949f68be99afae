// `zone_current_block`: the private block of level 3e's zone current.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct zone_current_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, zone, 0);   // the zone it pushes in, found at creation (0 none)
    GUEST_FIELD(u32, on, 4);     // 1 switched on, 0 off
    GUEST_HELD_SOUND(sound, 8);  // looping sound handle (owner word), -1 none
    using guest_record::guest_record;
};

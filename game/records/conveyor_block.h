// `conveyor_block`: the private block of level 4b's conveyor.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/long_vector.h"
#include "game/records/texture_scroll_record.h"

struct conveyor_block : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_SUBRECORD(texture_scroll, scroll, 0);
    GUEST_FIELD(u32, zone, 16);          // the zone it pushes in, 0 none
    GUEST_HELD_SOUND(centre_sound, 20);  // running loop at the zone's centre, -1 none
    GUEST_HELD_SOUND(end_sound, 24);     // running loop at the end point, -1 none
    GUEST_HELD_SOUND(third_sound, 28);   // only ever stopped
    GUEST_SUBRECORD(long_vector, end_point, 32);
    // 0 centre, 1 end, 2 third.
    held_sound sound(u32 slot) const { return slot == 0 ? centre_sound() : slot == 1 ? end_sound() : third_sound(); }
    using guest_record::guest_record;
};

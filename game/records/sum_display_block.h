// Level 5a's sum display: its private block (object +188).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct sum_display_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, mesh, 0);      // mesh_instance, 0 none; faces 0 and 1 show the digits
    GUEST_FIELD(s16, sum, 4);
    GUEST_FIELD(s16, recount, 6);   // non-zero: count again on the next update
    GUEST_HELD_SOUND(hum, 8);       // sound handle, -1 none
    using guest_record::guest_record;
};

// `switch_lamp_block`: the private block (object +188) of level 6a's switch
// lamp mesh: its mesh instance and the handle of its hum.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct switch_lamp_block : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 none
    GUEST_HELD_SOUND(hum, 4);   // sound handle, -1 none
    using guest_record::guest_record;
};

// Level 5a's two-state panel: its private block (object +188).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct two_state_panel_block : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, mesh, 0);         // mesh_instance, 0 none
    GUEST_ARRAY(u32, shard, 4, 2);     // the two edge shards; shard 1 carries the colour ramp
    GUEST_HELD_SOUND(sound, 12);       // held sound handle, -1 none
    using guest_record::guest_record;
};

// Private blocks (game_object +188) of the spawn controller and the spawn
// door, as far as their message handlers touch them.
#pragma once
#include "game/records/guest_record.h"

struct spawn_controller_private : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, refresh, 2);   // 1: the controller's task looks at its group again
    GUEST_FIELD(u32, source, 4);    // entity record of the spawn source it waits for
    using guest_record::guest_record;
};

struct spawn_door_private : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s32, radius, 20);   // proximity radius, -1 off
    using guest_record::guest_record;
};

// The spawn door's word in its entity record (entity_record +66).
struct spawn_door_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u16, door_flags, 66);   // spawn_door_bits
    using guest_record::guest_record;
};

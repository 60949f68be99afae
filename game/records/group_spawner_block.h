// `group_spawner_block` (object +188 of the entity group spawner): the entity
// it holds for release, the object to mark at the release, and its lid.
#pragma once
#include "game/records/guest_record.h"

struct group_spawner_block : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, held_entity, 0);    // entity_record, 0 none
    GUEST_FIELD(u32, marked_object, 4);  // game_object, 0 none
    GUEST_FIELD(s16, lid_counter, 44);   // 0 closed .. 30 open
    GUEST_FIELD(u16, lid_angle, 46);     // 0 .. 341, 12-bit
    using guest_record::guest_record;
};

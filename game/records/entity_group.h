// One entry of `entity_groups` (8 bytes): where a member of the group last
// died and a counter bumped whenever a member is created, starts dying or is
// released.
#pragma once
#include "game/records/guest_record.h"

struct entity_group : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, death_position, 0, 3);
    GUEST_FIELD(u16, change_counter, 6);
    using guest_record::guest_record;
};

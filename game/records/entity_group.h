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

// What entity_group_status finds out about one group (the caller's record,
// or the shared one when the caller passes 0).
struct group_status : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, controller, 0);   // the group's controller entity record, else 0
    GUEST_FIELD(u32, pickup, 4);       // the group's pickup entity record, else 0
    GUEST_FIELD(u32, selected, 8);     // the record the mode picks, else 0
    GUEST_FIELD(u16, members, 12);
    GUEST_ARRAY(u16, buckets, 14, 3);  // what each counts depends on the mode
    using guest_record::guest_record;
};

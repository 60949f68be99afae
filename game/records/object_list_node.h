// `object_list_node`: a node of a circular list of objects such as the
// broadcast list; the list's head is a node of it too (it has no object).
#pragma once
#include "game/records/guest_record.h"

struct object_list_node : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, object, 8);
    using guest_record::guest_record;
};

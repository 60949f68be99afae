// `model_instance` (object +136, component 0x1): the object's model: its
// skeleton record and its view item.
#pragma once
#include "game/records/guest_record.h"

struct model_instance : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, skeleton, 0);   // skeleton_record
    GUEST_FIELD(u32, view_item, 4);  // view_item
    using guest_record::guest_record;
};

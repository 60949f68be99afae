// `class_list`: the classes a level image brings (its header word 1): count
// pairs {class id, class descriptor}, entered into the class table.
#pragma once
#include "game/records/guest_record.h"

struct class_list : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, count, 0);
    GUEST_FIELD(u32, pairs, 4);
    using guest_record::guest_record;
    u32 class_id(u32 i) const { return guest_read32(*ctx, pairs() + 8 * i); }
    u32 descriptor(u32 i) const { return guest_read32(*ctx, pairs() + 8 * i + 4); }
};

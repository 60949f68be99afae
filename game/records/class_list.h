// `class_list`: the classes a level image brings (its header word 1): count
// pairs {class id, class descriptor} (`class_list_entry`), entered into the
// class table.
#pragma once
#include "game/records/guest_record.h"

struct class_list_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, class_id, 0);
    GUEST_FIELD(u32, descriptor, 4);
    using guest_record::guest_record;
};

struct class_list : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, count, 0);
    GUEST_FIELD(u32, pairs, 4);
    using guest_record::guest_record;
    class_list_entry entry(u32 i) const { return table_entry<class_list_entry>(*ctx, pairs(), i); }
    u32 class_id(u32 i) const { return entry(i).class_id(); }
    u32 descriptor(u32 i) const { return entry(i).descriptor(); }
};

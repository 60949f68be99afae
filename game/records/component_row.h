// One row of the component table (12 bytes): a component bit, its fixed size
// and an offset field that object creation uses as scratch space.
#pragma once
#include "game/records/guest_record.h"

struct component_row : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, bit, 0);     // 0 ends the table
    GUEST_FIELD(u32, size, 4);    // fixed bytes; creation adds the part that depends on the class
    GUEST_FIELD(u32, offset, 8);  // offset in the object being built, 0 when absent
    using guest_record::guest_record;
};

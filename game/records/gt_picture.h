// `gt_picture`: a background picture of the front end as its archive entry
// holds it: a 20-byte header, then 16-bit pixels row by row.
#pragma once
#include "game/records/guest_record.h"

struct gt_picture : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, width, 16);
    GUEST_FIELD(u16, height, 18);
    using guest_record::guest_record;
    u32 pixels() const { return at + record_size; }
};

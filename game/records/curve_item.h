// `curve_item`: an item of the level's type-2 table (a curve made of link
// entries, one per segment).
#pragma once
#include "game/records/guest_record.h"

struct curve_item : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, id, 4);
    GUEST_FIELD(u16, total, 6);          // segments
    GUEST_FIELD(u32, links, 8);          // u16 link ids, one per segment
    using guest_record::guest_record;
};

// `decal_ring` (at 0x800fc89c): the 64 wall decal slots, used as a ring from
// the oldest slot up to (not including) the slot the next decal takes.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/wall_decal.h"

struct decal_ring : guest_record {
    static constexpr u32 slot_count = 64;
    static constexpr u32 record_size = 4 + slot_count * wall_decal::record_size;
    GUEST_FIELD(u16, oldest, 0);  // & 63
    GUEST_FIELD(u16, next, 2);    // & 63; equal to oldest: empty
    using guest_record::guest_record;
    wall_decal slot(u32 i) const { return wall_decal(*ctx, at + 4 + wall_decal::record_size * (i & (slot_count - 1))); }
};

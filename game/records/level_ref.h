// `level_ref`: the 3 bytes at the head of every level table item, naming the
// item that follows it in its chain.
#pragma once
#include "game/records/guest_record.h"

namespace level_ref_bits {
constexpr u32 index_mask = 0x7ff;
constexpr u32 group_shift = 11;
constexpr u32 visited = 0x80;   // in the type byte, only while a walk runs
constexpr u32 collect_first_run = 0x20;  // mode bit of a collect's type mask
}  // namespace level_ref_bits

namespace level_ref_type {
constexpr u32 entity = 1;
constexpr u32 link = 2;
constexpr u32 path = 3;
constexpr u32 zone = 4;
}  // namespace level_ref_type

struct level_ref : guest_record {
    static constexpr u32 record_size = 3;
    GUEST_FIELD(u16, item, 0);   // bits 0-10 index, 11-15 group
    GUEST_FIELD(u8, type, 2);    // bits 0-6 type, bit 7 visited
    using guest_record::guest_record;
    u32 index() const { return item() & level_ref_bits::index_mask; }
    u32 group() const { return item() >> level_ref_bits::group_shift; }
    bool visited() const { return (type() & level_ref_bits::visited) != 0; }
};

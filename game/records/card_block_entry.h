// The first 32 bytes of a memory-card directory frame: the state of one 8 KB
// block and, for a file's first block, its size and name.
#pragma once
#include "game/records/guest_record.h"

namespace card_block_state {
constexpr u32 free_block = 0xa0, first = 0x51, middle = 0x52, last = 0x53;
constexpr u32 no_next = 0xffff;
}  // namespace card_block_state

struct card_block_entry : guest_record {
    static constexpr u32 record_size = 32;
    static constexpr u32 name_size = 20;
    GUEST_FIELD(u32, state, 0);
    GUEST_FIELD(u32, size, 4);
    GUEST_FIELD(u16, next, 8);
    GUEST_ARRAY(u8, name, 10, 20);
    using guest_record::guest_record;
    bool is_free() const { return ((state() >> 4) & 0xf) == 0xa; }
};

// 24-byte header in front of every block of the game heap. Blocks form one
// chain in address order (prev/next); free blocks also sit in the circular
// list of their size class (free_prev/free_next). The size is negated while the
// block is allocated. A class record has the same layout and serves as the
// sentinel of its list.
#pragma once
#include "game/records/guest_record.h"

struct heap_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, prev, 0);       // header of the block just below, 0 for the first
    GUEST_FIELD(u32, next, 4);       // header of the block just above, 0 for the last
    GUEST_FIELD(u32, free_prev, 8);  // neighbour on the smaller side of the class list
    GUEST_FIELD(u32, free_next, 12); // neighbour on the larger side
    GUEST_FIELD(s32, size, 16);      // user bytes, negated while allocated
    GUEST_FIELD(u32, tag, 20);       // the tag heap_alloc was given

    using guest_record::guest_record;
    u32 user() const { return at + record_size; }
    // The last word of the user area (read while the size is not negated).
    u32 guard_address() const { return user() + (u32)size() - 4; }
    heap_block at_address(u32 address) const { return heap_block(*ctx, address); }
};

// `registered_item_block`: an object's registered item, laid out and filled by
// the main executable's registered-item routines (run in the interpreter). A
// class keeps it inside its private block and touches only these fields.
#pragma once
#include "game/records/guest_record.h"

namespace registered_item_bits {
constexpr u32 burst_started = 0x20;
constexpr u32 burst_ended = 0x2;
}  // namespace registered_item_bits

struct registered_item_block : guest_record {
    static constexpr u32 part_size = 28;
    static constexpr u32 parts_at = 92;
    static constexpr u32 record_size = parts_at + part_size;  // at least one part
    GUEST_FIELD(u32, flags, 4);       // registered_item_bits::
    GUEST_FIELD(s8, part_index, 13);  // the part the class poses, negative none
    using guest_record::guest_record;
    // Part k's mesh instance word (word 0 of its 28-byte entry).
    u32 part_mesh_address(u32 k) const { return at + parts_at + part_size * k; }
};

// `registered_item_block`: an object's registered item, laid out and filled by
// the main executable's registered-item routines (run in the interpreter). A
// class keeps it inside its private block and touches only these fields.
#pragma once
#include "game/records/guest_record.h"

namespace registered_item_bits {
constexpr u32 burst_started = 0x20;
constexpr u32 burst_ended = 0x2;
constexpr u32 active = 0x2;         // set by the owner for every frame the item is to act
constexpr u32 item_mark = 0x10;     // set by the item service itself (the task-driven machine reads it for mode 3)
}  // namespace registered_item_bits

struct registered_item_block : guest_record {
    static constexpr u32 part_size = 28;
    static constexpr u32 parts_at = 92;
    static constexpr u32 record_size = parts_at + part_size;  // at least one part
    GUEST_FIELD(u32, tracked, 0);     // the object the item tracks
    GUEST_FIELD(u32, flags, 4);       // registered_item_bits::
    GUEST_FIELD(s8, part_index, 13);  // the part the class poses, negative none
    using guest_record::guest_record;
    // Part k's mesh instance word (word 0 of its 28-byte entry).
    u32 part_mesh_address(u32 k) const { return at + parts_at + part_size * k; }
};

// The record registered_item_update answers: the tracked object and the
// item's state (1: the item acts on that object this frame).
struct registered_item_report : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_FIELD(u32, tracked, 0);
    GUEST_FIELD(u32, state, 52);
    using guest_record::guest_record;
};

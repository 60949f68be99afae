// `level_event_slot`: one level event script of an area (60 bytes, an array
// per area in the level code's data, ended by a slot whose entry is 0), and
// the "FEVT" block of a saved game that keeps the slots' progress.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/task_record.h"

// Flag bits of the slot's owner (the task bits are task_record's).
namespace event_slot_bits {
constexpr u32 restart = 0x08;  // start again from the entry at the next update
constexpr u32 armed = 0x20;    // start when neither active nor ended
constexpr u32 once = 0x40;     // reset before it ended: retired, not started again
}  // namespace event_slot_bits

struct level_event_slot : guest_record {
    static constexpr u32 record_size = 60;
    GUEST_FIELD(u16, flags, 0);   // the task's flag word
    GUEST_FIELD(u16, state, 2);   // the script's own; saved with the game
    GUEST_FIELD(u32, entry, 52);  // script function, 0 ends the list
    GUEST_FIELD(u32, value, 56);  // the script's own; saved with the game
    GUEST_SUBRECORD(task_record, task, 0);
    using guest_record::guest_record;
};

// One slot in the saved block.
struct level_event_saved : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u16, state, 2);
    GUEST_FIELD(u32, value, 4);
    using guest_record::guest_record;
};

// The "FEVT" block: tag, version, size, then 64 saved slots.
struct level_events_block : guest_record {
    static constexpr u32 record_size = 520;
    static constexpr u32 tag_word = 0x54564546;  // "FEVT"
    static constexpr u16 current_version = 2;
    static constexpr u32 slot_capacity = 64;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u16, version, 4);
    GUEST_FIELD(u16, size, 6);
    using guest_record::guest_record;
    level_event_saved slot(u32 k) const { return level_event_saved(*ctx, at + 8 + 8 * k); }
};

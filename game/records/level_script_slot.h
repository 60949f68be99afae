// `level_script_slot`: one 24-byte slot of a level script list. The slot runs
// a small word-coded program that animates one texture slot by copying other
// texture images over it. A list ends with a slot whose +0 is -1.
#pragma once
#include "game/records/guest_record.h"

namespace level_script_bits {
constexpr u16 running = 0x1;
}  // namespace level_script_bits

struct level_script_slot : guest_record {
    static constexpr u32 record_size = 24;
    static constexpr s32 list_end = -1;
    GUEST_FIELD(s32, texture, 0);        // texture slot the copies land on; -1 ends the list
    GUEST_FIELD(s16, pc, 4);             // in words from the program base
    GUEST_FIELD(u16, countdown, 6);      // frames to the next execution
    GUEST_FIELD(u16, period, 8);         // countdown reload after every instruction
    GUEST_FIELD(u16, loop_start, 10);
    GUEST_FIELD(s16, loop_counter, 12);  // repeats left, negative: endless
    GUEST_FIELD(u16, flags, 14);         // level_script_bits::
    GUEST_FIELD(u32, program, 16);       // program words in use
    GUEST_FIELD(u32, program_start, 20); // copied into +16 at every reset
    using guest_record::guest_record;
};

// `input_action` (32 bytes): one of the game's controller actions; sixteen in
// the action table, reached through the binding table.
#pragma once
#include "game/records/guest_record.h"

// State bits (+6); bits 3-15 belong to other code.
constexpr u16 input_action_pressed = 0x1;
constexpr u16 input_action_held = 0x2;
constexpr u16 input_action_released = 0x4;
constexpr u32 input_latch_taken = 7;  // latch mark of the pause and inventory checks

struct input_action : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u16, mask, 0);               // button mask in the mapped button words
    GUEST_FIELD(u16, state, 6);
    GUEST_FIELD(u32, latch, 8);              // 0 while up; a handler's mark once it took a press
    GUEST_ARRAY(s32, press_frames, 12, 4);   // oldest first
    GUEST_FIELD(s32, release_frame, 28);
    using guest_record::guest_record;
};

// `hud_timer`: the countdown clock's record, filled by level logic and
// counted by the clock's HUD element.
#pragma once
#include "game/records/guest_record.h"

// Flags (+25).
namespace hud_timer_bits {
constexpr u8 warning_armed = 0x01;
constexpr u8 count_up = 0x02;       // else down
constexpr u8 minutes_always = 0x08;
constexpr u8 warning_on = 0x10;     // blink in the warning colour; set by the count
}  // namespace hud_timer_bits

struct hud_timer_record : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(s32, value, 4);          // seconds
    GUEST_FIELD(s32, end_value, 8);      // reaching it ends the timer
    GUEST_FIELD(s32, warning_value, 12);
    GUEST_FIELD(s32, frames_left, 16);   // until the next count
    GUEST_FIELD(u32, end_function, 20);  // called with the record, 0 none
    GUEST_FIELD(u8, flags, 25);          // hud_timer_bits::
    GUEST_FIELD(s16, brightness, 26);    // drawn at level 4096 - this
    using guest_record::guest_record;
};

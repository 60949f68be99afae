// `rumble_effect` (6 bytes): one vibration effect of the executable's table,
// indexed by effect number - 1.
#pragma once
#include "game/records/guest_record.h"

namespace rumble_bits {
constexpr u16 large_motor = 0x1;    // drives the large motor's level
constexpr u16 linear = 0x4;         // the level moves linearly, else it eases
constexpr u16 pulse_mask = 0x1f0;   // small-motor pulse pattern
}  // namespace rumble_bits

struct rumble_effect : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u8, start_level, 2);
    GUEST_FIELD(u8, end_level, 3);
    GUEST_FIELD(u16, duration, 4);  // frames
    using guest_record::guest_record;
};

// `rumble_slot` (6 bytes): one queued effect; free while its frame count is 0.
struct rumble_slot : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(u8, effect, 0);       // effect number - 1
    GUEST_FIELD(u8, level, 1);        // current large-motor level
    GUEST_FIELD(s8, step, 2);         // level change per frame
    GUEST_FIELD(u16, frames_left, 4);
    using guest_record::guest_record;
};

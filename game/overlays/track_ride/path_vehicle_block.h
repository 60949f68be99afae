// `path_vehicle_block`: the private block of a path vehicle (object +188),
// allocated zero-filled with the object.
#pragma once
#include "game/records/guest_record.h"

namespace path_vehicle_bits {
constexpr u32 forward_announced = 0x1;   // switch 0 sent with value 0
constexpr u32 backward_announced = 0x2;  // switch 1 sent with value 0
constexpr u32 shaking = 0x4;             // a timed shake runs on the counter
}  // namespace path_vehicle_bits

struct path_vehicle_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s32, run, 0);           // > 0 frames forward, < 0 backward; the shake's frames while shaking
    GUEST_FIELD(u32, state, 4);         // path_vehicle_bits::
    GUEST_FIELD(s32, engine_sound, 8);  // handle, -1 none; its owner word
    GUEST_FIELD(s32, pitch, 12);        // 5888..7936
    GUEST_FIELD(s32, pitch_rise, 16);   // added to the pitch each driven frame
    GUEST_FIELD(s32, idle_sound, 20);   // handle, -1 none; its owner word
    using guest_record::guest_record;
};

// `lift_gate_block`: the lift gate's private block (object +188).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct lift_gate_block : guest_record {
    static constexpr u32 record_size = 16;
    static constexpr s32 down = 0, rising = 1, up = 2, lowering = 3;
    GUEST_FIELD(s32, rest_y, 0);   // the entity's home y
    GUEST_FIELD(s32, timer, 4);    // 0 down .. 60 up
    GUEST_FIELD(s32, state, 8);    // down, rising, up, lowering
    GUEST_HELD_SOUND(sound, 12);   // moving loop sound handle, -1 none
    using guest_record::guest_record;
};

// `stick_state` (24 bytes): one analog stick as the game reads it, smoothed,
// with the direction buttons it stands in for. Two of them live in `game_flow`.
#pragma once
#include "game/records/guest_record.h"

namespace stick_bits {
constexpr u32 dead_zone = 0x1;
}

struct stick_state : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u16, magnitude, 4);       // response value 0..255, smoothed
    GUEST_FIELD(u16, angle, 6);           // 0 up, 1024 right; smoothed and not wrapped
    GUEST_FIELD(s16, raw_x, 8);           // stick byte - 128
    GUEST_FIELD(s16, raw_y, 10);
    GUEST_FIELD(u32, jump_frames, 12);    // frames in a row taken without smoothing
    GUEST_FIELD(u16, settle, 16);         // 30 after a sharp turn, counted down in the dead zone
    GUEST_FIELD(u16, directions_last, 18);
    GUEST_FIELD(u16, directions, 20);
    GUEST_FIELD(u16, directions_changed, 22);
    using guest_record::guest_record;
};

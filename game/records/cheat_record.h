// `cheat_record` (16 bytes): a secret button sequence of the executable's
// table: its letters, the routine it runs and how far the player has got.
#pragma once
#include "game/records/guest_record.h"

struct cheat_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, letters, 0);    // 0-terminated letter string
    GUEST_FIELD(u32, routine, 4);    // called with the record's address when completed
    GUEST_FIELD(u16, progress, 10);  // index of the next letter
    GUEST_FIELD(u16, timer, 12);     // frames left to press the next letter
    using guest_record::guest_record;
};

// A cheat switch's entry record (game data): the handler of the switch reads
// which bit of the play-modifier word it toggles.
#pragma once
#include "game/records/guest_record.h"

struct cheat_entry : guest_record {
    static constexpr u32 record_size = 10;
    GUEST_FIELD(u16, bit_number, 8);  // 0 to 31; the shift uses the low five bits
    using guest_record::guest_record;
};

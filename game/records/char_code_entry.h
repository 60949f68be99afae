// `char_code_entry`: one pair of the executable's table that maps the game's
// 8-bit characters to two-byte (Shift JIS) codes; a code of 0 ends the table.
#pragma once
#include "game/records/guest_record.h"

struct char_code_entry : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, code, 0);
    GUEST_FIELD(u8, character, 2);  // low byte of the second half-word
    using guest_record::guest_record;
};

// `registered_item`: the 32-byte record the main executable's item routines
// fill and keep; level code writes only these words.
#pragma once
#include "game/records/guest_record.h"

struct registered_item : guest_record {
    static constexpr u32 record_size = 32;
    static constexpr u32 shown = 0x2;  // flags
    GUEST_FIELD(u32, flags, 4);
    GUEST_FIELD(u16, length, 8);
    GUEST_ARRAY(u8, parameter, 20, 4);
    using guest_record::guest_record;
};

// The descriptor registered_item_create makes an item from (game data);
// level code writes only its length.
struct registered_item_descriptor : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(s16, length, 4);
    using guest_record::guest_record;
};

// `effect_request`: the 16-byte record a landing effect is started from
// (effect_request_start); the caller fills it just before the call.
#pragma once
#include "game/records/guest_record.h"

struct effect_request : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, kind, 0);
    GUEST_FIELD(u8, byte_2, 2);
    GUEST_FIELD(u8, byte_4, 4);
    GUEST_FIELD(u8, byte_5, 5);
    GUEST_FIELD(s16, height, 6);
    GUEST_FIELD(u32, word_8, 8);
    GUEST_FIELD(u32, owner, 12);  // game_object
    using guest_record::guest_record;
};

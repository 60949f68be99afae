// `music_command` (8 bytes): one entry of the stream player's 32-command ring.
#pragma once
#include "game/records/guest_record.h"

struct music_command : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, number, 0);
    GUEST_FIELD(u32, argument, 4);
    using guest_record::guest_record;
};

// `saved_stream` (20 bytes): a stream put aside by the stream player so that
// it can be resumed where it stopped.
#pragma once
#include "game/records/guest_record.h"

struct saved_stream : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, state, 0);     // the player's state word at the push, "active" cleared
    GUEST_FIELD(u32, file, 4);      // stream file argument
    GUEST_FIELD(u32, channel, 8);   // channel argument
    GUEST_ARRAY(u8, location, 12, 8);  // the drive's location answer: minute, second, sector (BCD), mode, file, channel, submode, coding
    using guest_record::guest_record;
};

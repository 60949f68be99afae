// `music_track_entry` (2 bytes): a music track: its stream file and its
// channel byte (bits 0..5 channel, 0x40 keep the interrupted music, 0x80 loop).
#pragma once
#include "game/records/guest_record.h"

struct music_track_entry : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(u8, file, 0);
    GUEST_FIELD(u8, channel, 1);
    using guest_record::guest_record;
};

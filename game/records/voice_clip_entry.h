// `voice_clip_entry` (4 bytes): a voice clip: its stream file and channel
// byte (bits 0..5 channel, 0x40 keep the interrupted music, 0x80 loop).
#pragma once
#include "game/records/guest_record.h"

struct voice_clip_entry : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u8, file, 0);
    GUEST_FIELD(u8, channel, 1);
    GUEST_FIELD(u16, extra, 2);  // not read by the player
    using guest_record::guest_record;
};

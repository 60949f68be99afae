// The streamed-audio options record (addressed by `stream_options_pointer`).
#pragma once
#include "game/records/guest_record.h"

struct stream_options : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(s32, voice_level, 0);
    GUEST_FIELD(s32, music_level, 4);
    GUEST_FIELD(s32, music_setting, 8);
    GUEST_FIELD(u32, output_flags, 12);  // bit 0: stereo
    using guest_record::guest_record;
};

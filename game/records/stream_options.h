// The streamed-audio options record (addressed by `stream_options_pointer`).
#pragma once
#include "game/records/guest_record.h"

struct stream_options : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s32, music_level, 4);
    using guest_record::guest_record;
};

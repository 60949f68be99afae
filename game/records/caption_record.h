// A caption set (game data): its lines, each with a speaker and a duration,
// and the speaker table's entries.
#pragma once
#include "game/records/guest_record.h"

struct caption_record : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, line_count, 0);
    GUEST_FIELD(u16, voice_clip, 2);  // 0 none
    GUEST_FIELD(u32, lines, 4);       // caption_line table
    using guest_record::guest_record;
};

struct caption_line : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(u16, speaker, 0);
    GUEST_FIELD(u16, text_id, 2);
    GUEST_FIELD(u16, duration_index, 4);
    using guest_record::guest_record;
};

struct caption_speaker : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, name_id, 0);
    GUEST_FIELD(u8, name_colour, 2);
    GUEST_FIELD(u8, text_colour, 3);
    using guest_record::guest_record;
};

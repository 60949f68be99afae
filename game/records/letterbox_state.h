// `letterbox_state`: the cutscene letterbox (two black bars narrowing the
// picture to a band 136 lines high), and the bar packet it draws while the
// bars move: an opaque black four-point polygon.
#pragma once
#include "game/records/guest_record.h"

struct letterbox_state : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, active, 0);  // the step does nothing while 0
    GUEST_FIELD(s16, height, 4);  // current height of the visible band in lines
    GUEST_FIELD(s16, target, 6);  // 136 letterboxed, 240 full screen
    using guest_record::guest_record;
};

struct letterbox_bar_packet : guest_record {
    static constexpr u32 record_size = 24;
    static constexpr u32 words = 5;  // after the tag
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, command, 4);   // 0x28000000: black
    GUEST_ARRAY(u32, corner, 8, 4);  // x | y << 16: top left, top right, bottom left, bottom right
    using guest_record::guest_record;
};

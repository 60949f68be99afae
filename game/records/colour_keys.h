// `colour_keys`: a colour-key list (a few colours at given frame numbers) and
// the colour table it is expanded into, one colour a frame, on first use.
#pragma once
#include "game/records/guest_record.h"

// One key of the list; the list ends with a key whose frame is negative.
struct colour_key : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s32, frame, 0);
    GUEST_FIELD(u8, red, 4);
    GUEST_FIELD(u8, green, 5);
    GUEST_FIELD(u8, blue, 6);
    using guest_record::guest_record;
    u8 channel(u32 c) const { return load<u8>(4 + (c & 3)); }
};

// The list head (game data or the caller's data).
struct colour_keys : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, keys, 0);         // colour_key array
    GUEST_FIELD(u32, next_built, 4);   // next head in colour_ramp_list (written when built)
    GUEST_FIELD(u32, table, 8);        // the colour table, 0 while not built
    GUEST_FIELD(u16, last_frame, 12);  // frame of the last key (written when built)
    using guest_record::guest_record;
};

// One entry of a colour table: {red, green, blue, spare byte} (the spare byte
// is never written), as the renderers read it, one word.
struct colour_entry : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_ARRAY(u8, channel, 0, 3);
    GUEST_FIELD(u32, word, 0);
    using guest_record::guest_record;
};

// `hud_gauge` (56 bytes): a HUD gauge, the data record of its element; its
// `gauge_segment` array (16 bytes each, game heap); and the rectangle and
// label-gap records the gauge routines pass by address.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace gauge_flags {
constexpr u32 pitch_sound = 0x1, label_value = 0x2, short_values = 0x4, short_weights = 0x8, cumulative = 0x10,
              label_right = 0x20, fill_only = 0x40, jump = 0x80;
}

struct hud_gauge : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_FIELD(s16, countdown, 0);      // the element's hud_fade
    GUEST_FIELD(s16, target, 2);
    GUEST_FIELD(s16, level, 4);          // 0..4096
    GUEST_FIELD(s16, steps, 6);
    GUEST_FIELD(u32, grey, 8);
    GUEST_FIELD(s16, x, 12);
    GUEST_FIELD(s16, y, 14);
    GUEST_FIELD(u32, values, 16);        // one per segment: s16 with short_values, else s32
    GUEST_FIELD(u32, weights, 20);       // s16 with short_weights, else s32; 0: the constant weight
    GUEST_FIELD(s32, weight, 24);
    GUEST_FIELD(s16, width, 28);
    GUEST_FIELD(s16, height, 30);
    GUEST_FIELD(s16, bar_colour, 32);    // colour index (reticle_colours), raised per segment while drawing
    GUEST_FIELD(s16, frame_colour, 34);
    GUEST_FIELD(s16, second_colour, 36);
    GUEST_FIELD(s16, label_value_field, 38);
    GUEST_FIELD(s16, label_text, 40);    // -1 none
    GUEST_FIELD(s16, segment_count, 42);
    GUEST_FIELD(u32, flags, 44);         // gauge_flags::
    GUEST_FIELD(u32, segments, 48);      // gauge_segment array, 0 none
    GUEST_HELD_SOUND(sound, 52);         // sound handle, -1 none
    using guest_record::guest_record;
};

struct gauge_segment : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(s16, width, 0);
    GUEST_FIELD(s16, steps, 2);          // slide steps left, 0..16
    GUEST_FIELD(s32, target, 4);         // pixels x 4096
    GUEST_FIELD(s32, shown, 8);          // pixels x 4096
    GUEST_FIELD(s32, value, 12);         // the value last taken over
    GUEST_FIELD(u32, laid_out_count, 12);  // the record before the array: the count laid out at open
    using guest_record::guest_record;
};

// Rectangle: x, y, height, width.
struct gauge_rect : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    GUEST_FIELD(s16, height, 4);
    GUEST_FIELD(s16, width, 6);
    using guest_record::guest_record;
};

// The label gap: the columns [start, start + length) of the bottom edge.
struct gauge_gap : guest_record {
    static constexpr u32 record_size = 8;
    static constexpr s16 none = 32767;
    GUEST_FIELD(s16, start, 0);
    GUEST_FIELD(s16, length, 4);
    using guest_record::guest_record;
};

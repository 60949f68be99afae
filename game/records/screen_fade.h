// `screen_fade`: the one full-screen fade or flash that runs at a time, and
// the `fade_descriptor` (game data) that a kind-0 fade is made from.
#pragma once
#include "game/records/guest_record.h"

// Flags (+0). Every other bit comes unchanged from the starter's flag word.
namespace screen_fade_bits {
constexpr u32 running = 0x1;      // the kind's step routine runs each frame
constexpr u32 ramp_done = 0x2;
constexpr u32 finished = 0x4;     // screen_fade_update frees the fade
constexpr u32 drive_levels = 0x8; // ramp the sound and music levels
constexpr u32 display_off = 0x20; // turn the display off when the ramp ends
constexpr u32 reset_display = 0x40;  // descriptor only: clear and show the display first
}  // namespace screen_fade_bits

struct screen_fade : guest_record {
    static constexpr u32 record_size = 76;  // a kind-0 fade; a kind's create routine makes at least 36
    static constexpr u32 common_size = 36;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, kind, 4);
    GUEST_FIELD(u32, argument, 8);      // kind 0: the phase, 0 in, 1 out
    GUEST_FIELD(u32, frames_left, 12);
    GUEST_FIELD(u32, ramp_length, 16);
    GUEST_FIELD(u32, tail, 20);         // frames after the ramp until finished
    GUEST_FIELD(s32, sound_step, 24);   // 16.16 per frame
    GUEST_FIELD(u32, music_step, 28);   // 16.16 per frame
    GUEST_FIELD(u32, colour_part, 32);  // address of +36
    using guest_record::guest_record;
};

// The kind-0 part of a fade (at screen_fade +36, reached through +32).
struct fade_colour_part : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, descriptor, 0);
    GUEST_ARRAY(u32, target, 4, 3);    // red, green, blue 0..255 of the phase
    GUEST_ARRAY(s32, current, 16, 3);  // red, green, blue, 16.16
    GUEST_FIELD(u32, phase_length, 28);
    GUEST_FIELD(u32, elapsed, 32);
    GUEST_FIELD(u32, curve, 36);       // as ease_curve_step takes it
    using guest_record::guest_record;
};

struct fade_descriptor : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, flags, 0);        // becomes the fade's flags, with bit 0
    GUEST_ARRAY(u8, target, 4, 3);     // red, green, blue
    GUEST_FIELD(u16, blend, 8);        // bits 0-3 and 6 into the draw-mode word, << 5
    GUEST_FIELD(u16, slot, 10);        // ordering-table slot in the world view
    GUEST_FIELD(u16, in_length, 12);   // frames; 0 = starts in the out-phase
    GUEST_FIELD(u16, out_length, 14);  // frames; 0 = no out-phase
    GUEST_FIELD(u16, in_curve, 16);
    GUEST_FIELD(u16, out_curve, 18);
    using guest_record::guest_record;
};

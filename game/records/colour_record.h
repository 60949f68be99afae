// `colour_record` (object +160, component 0x40): the object's lighting colour
// state, stepped every draw pass.
#pragma once
#include "game/records/guest_record.h"

struct colour_record : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u8, state, 0);           // the mode, 0..7; 8 and above: no step
    GUEST_FIELD(u8, return_mode, 1);     // taken when the delay runs out
    GUEST_FIELD(u8, delay, 2);
    GUEST_FIELD(u8, fade_frames, 3);
    GUEST_ARRAY(u16, factor, 4, 3);      // 4096 = 1.0
    GUEST_ARRAY(u16, fade_step, 10, 3);

    // Two saved colours that the delay step restores: the first (refreshed by
    // the light tail) and the second.
    GUEST_FIELD(u32, global_colour, 16);
    GUEST_FIELD(s16, global_colour_b, 20);
    GUEST_FIELD(u32, background, 24);    // the world view's background colour
    GUEST_FIELD(s16, background_b, 28);
    GUEST_FIELD(u32, ground, 32);        // the object's ground record, or 0
    // The same bytes as the mode switch sees them: the colour being faded
    // and its step, and the base colours A and B (three s16 each).
    GUEST_ARRAY(s16, fade_value, 4, 3);
    GUEST_ARRAY(s16, fade_delta, 10, 3);
    GUEST_ARRAY(s16, base_a, 16, 3);
    GUEST_ARRAY(s16, base_b, 24, 3);
    using guest_record::guest_record;
};

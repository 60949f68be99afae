// `shadow_record` (object +144, component 0x4): the drop shadow's size,
// texture and fading intensity, and the 16-byte `texture_frame` it draws.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/texture_frame.h"

constexpr u16 shadow_full_intensity = 6144;  // 8.8 fixed point: grey 24, the most ever drawn

struct shadow_record : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(s16, half_width, 0);
    GUEST_FIELD(s16, half_length, 2);
    GUEST_FIELD(u32, word_4, 4);       // cleared for the grid form
    GUEST_FIELD(u32, texture, 8);      // texture_frame
    GUEST_FIELD(u16, intensity, 12);   // 8.8: the high byte is the grey level
    GUEST_FIELD(u16, target, 14);
    GUEST_FIELD(s16, step, 16);        // per frame
    GUEST_FIELD(u16, frames, 18);      // fade frames left
    using guest_record::guest_record;
};

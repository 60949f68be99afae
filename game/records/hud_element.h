// `hud_element`: one of the 16 records of the HUD's element table (40 bytes,
// executable data), and `hud_fade`, the 12-byte head of every element's data
// record: its countdown and its fade level.
#pragma once
#include "game/records/guest_record.h"

struct hud_fade : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(s16, countdown, 0);  // frames until the element's life ends; -1 none
    GUEST_FIELD(s16, target, 2);     // the level the fade moves to
    GUEST_FIELD(s16, level, 4);      // the current level, in the element's own scale
    GUEST_FIELD(s16, steps, 6);      // fade steps left; 0 no fade running
    GUEST_FIELD(u32, grey, 8);       // the level packed into the four bytes of a colour word
    using guest_record::guest_record;
};

namespace hud_element_bits {
constexpr u32 active = 0x01;
constexpr u32 no_fade = 0x04;             // no fade, countdown or finish
constexpr u32 self_ending = 0x08;         // fades out when its countdown ends, finishes at level 0
constexpr u32 count_while_fading = 0x10;  // the countdown also runs on fade frames
constexpr u32 close_fades = 0x20;         // a close fades out over 15 frames
constexpr u32 keeps_time_in_view = 0x40;  // suppressed by its own view bits alone: still fades and ages
constexpr u32 view_bits = 0x600;          // the scope view's suppression classes
}  // namespace hud_element_bits

struct hud_element : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, flags, 0);     // hud_element_bits:: and suppression classes 0x80..0x400
    GUEST_FIELD(u32, init, 4);      // handlers (code addresses, 0 none)
    GUEST_FIELD(u32, update, 8);
    GUEST_FIELD(u32, shutdown, 12);
    GUEST_FIELD(u32, open, 16);
    GUEST_FIELD(u32, close, 20);
    GUEST_FIELD(u32, finish, 24);   // 0: the element is made inactive
    GUEST_FIELD(s16, countdown_preset, 28);  // -2: skip the update once
    GUEST_FIELD(s16, level_preset, 30);
    GUEST_FIELD(u32, data, 32);     // the element's data record, a hud_fade first
    GUEST_FIELD(u32, timer, 36);    // frames since the last open
    using guest_record::guest_record;
    hud_fade fade() const { return hud_fade(*ctx, data()); }
};

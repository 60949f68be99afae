// `weapon_panel` (28 bytes): the weapon panel's HUD element record. Its first
// eight bytes are the panel's own fade (the framework's hud_fade layout up to
// its steps); from +8 on come the panel's fields where a hud_fade keeps its
// grey word, so the element must never have that word written.
#pragma once
#include "game/records/guest_record.h"

struct weapon_panel_record : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(s16, countdown, 0);        // not used by the panel
    GUEST_FIELD(s16, level, 2);            // shown level, 0..4096
    GUEST_FIELD(s16, target, 4);           // goal level
    GUEST_FIELD(s16, steps, 6);            // fade steps left
    GUEST_FIELD(u16, owned_mask, 8);       // bit i: weapon i's item is owned
    GUEST_FIELD(u16, owned_count, 10);
    GUEST_FIELD(u32, ammo_counter, 12);    // u16 counter address, 0 none
    GUEST_FIELD(u32, second_counter, 16);  // u16 counter address, 0 none
    GUEST_FIELD(u16, icon, 20);            // texture frame; 0 hides the panel
    GUEST_FIELD(u16, warnings, 22);        // weapon_panel_warning::
    GUEST_FIELD(u32, text_position, 24);   // the shown weapon's weapon_text_position
    using guest_record::guest_record;
};
namespace weapon_panel_warning {
constexpr u16 low = 0x1, out = 0x2;
}

// `weapon_text_position` (4 bytes): the ammunition text's offsets for one weapon.
struct weapon_text_position : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    using guest_record::guest_record;
};

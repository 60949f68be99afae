// `target_lock` (224 bytes, one at a fixed address): the targeting display's
// state: the acquired target, its lock box and health ring, the two texts of
// the info box and the station panel's brackets and sweep.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/hud_text.h"

namespace target_lock_bits {
constexpr u32 info_box_drawn = 0x2;  // cleared by the info box every frame
}

struct target_lock_record : guest_record {
    static constexpr u32 record_size = 224;
    static constexpr u32 sweep_segments = 20;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(s16, panel_x, 4);             // the station panel's centre, set by level code
    GUEST_FIELD(s16, panel_y, 6);
    GUEST_FIELD(u32, target, 8);              // game_object, 0 none; level code reads it too
    GUEST_FIELD(u16, lock_steps, 12);         // frames picked in a row since acquisition, 0..4
    GUEST_FIELD(u16, station_release_mark, 14);
    GUEST_FIELD(s16, flash_count, 16);        // flash frames left
    GUEST_FIELD(u16, hold_count, 18);         // frames the target stays without a pick
    GUEST_FIELD(u16, info_box_height, 20);
    GUEST_FIELD(u16, info_box_target, 22);
    GUEST_SUBRECORD(hud_text, name_text, 24);
    GUEST_SUBRECORD(hud_text, info_text, 84);
    GUEST_ARRAY(u32, info_arguments, 144, 4); // string addresses for info_text's insertions
    GUEST_FIELD(u32, described_target, 168);  // the target the texts were set up for, 0 none
    GUEST_FIELD(u32, distance_squared, 172);  // horizontal, player character to target
    GUEST_FIELD(u16, box_size, 176);          // 4096 at acquisition, 768 locked
    GUEST_FIELD(s16, box_steps, 178);         // 15..1 closing, 0 locked or idle, -15..-1 opening
    GUEST_FIELD(s16, health_seen, 180);
    GUEST_FIELD(u16, health_steps, 182);      // 15..0
    GUEST_FIELD(s32, health_shown, 184);      // health x 4096 while it slides
    GUEST_FIELD(u16, box_intensity, 188);     // 0..4096
    GUEST_FIELD(s16, aim_distance, 190);      // to the first thing the aim line hits, at least 380
    GUEST_FIELD(u16, bracket_target, 192);
    GUEST_FIELD(u16, bracket, 194);
    GUEST_FIELD(u16, halfword_196, 196);      // cleared on open, not read
    GUEST_FIELD(u16, sweep, 200);             // bits 0..14 position 0..19, bit 15 moving down
    GUEST_ARRAY(u8, sweep_level, 202, 20);    // 0..240 by segment
    using guest_record::guest_record;
    u32 panel_address() const { return at + 4; }
};

// The data record of the HUD element whose flags choose the status warning.
struct warning_flags_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u16, flags, 22);  // bit 1: the second warning, bit 0: the first
    using guest_record::guest_record;
};

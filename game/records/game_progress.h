// `game_progress`: where the player is in the game and the play counters.
#pragma once
#include "game/records/guest_record.h"

// Flags (+0).
namespace progress_bits {
constexpr u32 paused = 0x1;
constexpr u32 player_died = 0x4;
constexpr u32 inventory_open = 0x10;
constexpr u32 locked_fade = 0x40;       // the session does not end while it runs
constexpr u32 cutscene_pending = 0x100;
constexpr u32 menu_open = 0x400;
constexpr u32 inventory_blocked = 0x1de;
}  // namespace progress_bits

struct game_progress_record : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(s32, requested_level, 4);
    GUEST_FIELD(s32, level, 8);
    GUEST_FIELD(s32, start_area, 12);
    GUEST_FIELD(s32, area, 16);
    GUEST_FIELD(s32, state_counter, 20);
    GUEST_FIELD(u32, debug_flags, 28);      // bit 0 object lighting step and labels, bit 5 entities left out, bit 7 health refills
    GUEST_FIELD(u32, session_frames, 32);
    GUEST_FIELD(u32, game_frames, 36);
    GUEST_FIELD(u32, drawn_frames, 40);
    GUEST_FIELD(s32, countdown_carry, 44);  // a level's countdown handed to the next level
    using guest_record::guest_record;
};

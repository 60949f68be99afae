// `player_private`: the player class's private block (object +188); the
// fields the control code reads.
#pragma once
#include "game/records/guest_record.h"

struct player_private : guest_record {
    static constexpr u32 record_size = 1688;
    GUEST_FIELD(u16, weapon_state_flags, 264);   // first halfword of the weapon state; 0x40 hides the reticle
    GUEST_FIELD(s32, pain_sound, 1400);
    // The last 32 aim points of a character: 8 bytes each (x, y, z), the
    // write index in the spare halfword of entry 0.          // handle of the pain sound playing, -1 none
    GUEST_FIELD(s32, pain_cooldown, 1404);       // frames before another pain sound may start
    GUEST_FIELD(u32, aim_history, 1408);         // address of entry 0 via aim_history_address()
    GUEST_FIELD(u16, aim_history_index, 1414);
    GUEST_FIELD(s32, heading_mark_frame, 1664);  // game frame of the latest sharp turn; the aim history restarts from it
    GUEST_FIELD(s32, heading_mark_yaw, 1668);    // alternate yaw then, -1 none
    GUEST_FIELD(u8, ride_prim, 1674);            // the primitive of the ridden object stood on
    GUEST_ARRAY(s16, position_mark, 1676, 3);    // set by script code
    GUEST_FIELD(u32, ridden_object, 1684);       // 0 none
    using guest_record::guest_record;
    u32 aim_entry(u32 i) const { return aim_history_address() + 8 * (i & 31); }
};

// `player_private`: the player class's private block (object +188); the
// fields the control code reads.
#pragma once
#include "game/records/guest_record.h"

struct player_private : guest_record {
    static constexpr u32 record_size = 1688;
    GUEST_FIELD(s32, pain_sound, 1400);          // handle of the pain sound playing, -1 none
    GUEST_FIELD(s32, pain_cooldown, 1404);       // frames before another pain sound may start
    GUEST_FIELD(s32, heading_mark_frame, 1664);  // game frame of the latest sharp turn
    GUEST_FIELD(s32, heading_mark_yaw, 1668);    // alternate yaw then, -1 none
    using guest_record::guest_record;
};

// `player_private`: the player class's private block (object +188; the object
// manager allocates it zeroed).
#pragma once
#include "game/records/guest_record.h"

constexpr u32 weapon_not_built = 8;  // +4 at creation: no held weapon built yet

struct player_private : guest_record {
    static constexpr u32 record_size = 1708;
    GUEST_FIELD(u32, synced_weapon, 0);          // the current weapon at the last sync
    GUEST_FIELD(u32, built_weapon, 4);           // the weapon whose held object is built
    GUEST_FIELD(s16, shot_effect_state, 1344);   // -1 at creation
    GUEST_FIELD(s16, look_scale, 1346);          // 0: no look-target interpolation runs
    GUEST_FIELD(s16, look_frames, 1348);
    GUEST_FIELD(s16, look_done, 1350);
    GUEST_ARRAY(s32, look_current, 1352, 3);     // x, y, z times 4096
    GUEST_ARRAY(s16, look_distance, 1368, 3);
    GUEST_ARRAY(s16, rest_look_target, 1376, 3);
    GUEST_FIELD(u32, effect_mesh, 1384);         // player-state effect mesh instance, 0 none
    GUEST_FIELD(u32, effect_object, 1388);
    GUEST_FIELD(s32, effect_sound, 1392);        // -1 none
    GUEST_FIELD(s32, effect_sound_b, 1396);      // -1 none
    GUEST_FIELD(s32, pain_sound, 1400);          // handle of the pain sound playing, -1 none
    GUEST_FIELD(s32, pain_cooldown, 1404);       // frames before another pain sound may start
    // The last 32 aim points of a character: 8 bytes each (x, y, z), the
    // write index in the spare halfword of entry 0.
    GUEST_FIELD(u32, aim_history, 1408);         // address of entry 0 via aim_history_address()
    GUEST_FIELD(u16, aim_history_index, 1414);
    GUEST_FIELD(s32, heading_mark_frame, 1664);  // game frame of the latest sharp turn; the aim history restarts from it
    GUEST_FIELD(s32, heading_mark_yaw, 1668);    // alternate yaw then, -1 none
    GUEST_FIELD(u16, climb_cooldown, 1672);      // frames
    GUEST_FIELD(u8, ride_prim, 1674);            // the primitive of the ridden object stood on
    GUEST_ARRAY(s16, position_mark, 1676, 3);    // set by script code
    GUEST_FIELD(u32, ridden_object, 1684);       // 0 none
    GUEST_FIELD(u32, laser_dot, 1704);           // mesh instance
    using guest_record::guest_record;
    u32 aim_entry(u32 i) const { return aim_history_address() + 8 * (i & 31); }
};

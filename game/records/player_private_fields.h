// `player_private`: the player class's private block (object +188; the object
// manager allocates it zeroed).
#pragma once
#include "game/records/aim_pose_sample.h"
#include "game/records/aim_targets.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

constexpr u32 weapon_not_built = 8;  // +4 at creation: no held weapon built yet

struct player_private : guest_record {
    static constexpr u32 record_size = 1708;
    GUEST_FIELD(u32, synced_weapon, 0);          // the weapon recorded at the last sync
    GUEST_FIELD(u32, built_weapon, 4);           // the weapon whose held object and list are built
    // The aim pose: bone 1 of the skeleton turned toward what the player looks or aims at.
    GUEST_FIELD(u32, aim_bone, 56);              // bone record 1 of the skeleton
    GUEST_FIELD(s32, aim_pitch, 64);             // 12-bit angles
    GUEST_FIELD(s32, aim_yaw, 68);               // relative to the body
    GUEST_FIELD(s32, aim_roll, 72);              // the average turning rate
    GUEST_ARRAY(s16, turn_rate_sample, 112, 16); // yaw change per frame, by frame counter & 15
    GUEST_FIELD(s32, last_body_yaw, 144);
    GUEST_FIELD(u16, last_body_yaw_low, 144);    // its low halfword alone (the mouse aim writes it)
    GUEST_FIELD(u16, flagged_part_plays, 148);
    GUEST_FIELD(s16, ease_distance, 150);        // eased turn: distance to go, 0 none
    GUEST_FIELD(s16, ease_steps, 152);
    GUEST_FIELD(s16, ease_done, 154);
    GUEST_FIELD(s32, ease_value, 156);           // 16.16
    GUEST_FIELD(s16, ease_value_whole, 158);
    GUEST_ARRAY(s16, look_point, 164, 3);
    GUEST_FIELD(s16, look_point_frames, 170);    // frames left to look at the look point
    GUEST_ARRAY(s16, turn_point, 172, 3);
    GUEST_FIELD(s16, turn_point_frames, 178);    // frames left to turn the body toward it
    GUEST_SUBRECORD(aim_targets, weapon_state, 264);
    GUEST_FIELD(s32, weapon_ready, 296);         // the weapon state's aiming word; non-zero forbids climbing
    GUEST_FIELD(s16, shot_effect_state, 1344);   // -1 at creation
    GUEST_FIELD(s16, look_scale, 1346);          // curve scale of the running look-target move, 0 none
    GUEST_FIELD(s16, look_frames, 1348);
    GUEST_FIELD(s16, look_frames_done, 1350);
    GUEST_ARRAY(s32, look_current, 1352, 3);     // the look target x 4096 while it moves
    GUEST_ARRAY(s16, look_distance, 1368, 3);
    GUEST_ARRAY(s16, rest_look_point, 1376, 3);  // where the character looks when the aim mode ends
    GUEST_FIELD(u32, rest_look_point_xy, 1376);
    GUEST_FIELD(u32, effect_mesh, 1384);         // player-state effect mesh instance, 0 none
    GUEST_FIELD(u32, effect_object, 1388);
    GUEST_HELD_SOUND(effect_sound, 1392);        // -1 none
    GUEST_HELD_SOUND(effect_sound_b, 1396);      // -1 none
    GUEST_HELD_SOUND(pain_sound, 1400);          // handle of the pain sound playing, -1 none
    GUEST_FIELD(s32, pain_cooldown, 1404);       // frames before another pain sound may start
    // The last 32 aim points of a character: 8 bytes each (x, y, z), the
    // write index in the spare halfword of entry 0.
    GUEST_FIELD(u32, aim_history, 1408);         // address of entry 0 via aim_history_address()
    GUEST_FIELD(u16, aim_history_index, 1414);
    GUEST_FIELD(s32, heading_mark_frame, 1664);  // game frame of the latest sharp turn; the aim history restarts from it
    GUEST_FIELD(s32, heading_mark_yaw, 1668);    // alternate yaw then, -1 none
    GUEST_FIELD(u16, climb_cooldown, 1672);      // frames before a new climb may start
    GUEST_FIELD(u8, ride_prim, 1674);            // the primitive of the ridden object stood on
    GUEST_FIELD(u8, climbed_prim, 1674);         // the same byte while climbing: the primitive climbed
    GUEST_ARRAY(s16, position_mark, 1676, 3);    // set by script code
    GUEST_FIELD(u32, ridden_object, 1684);       // 0 none
    GUEST_FIELD(u32, climbed_object, 1684);      // the same word while climbing: the object climbed, 0 a map wall
    // The laser sight's meshes (mesh_instance); with one emitter only the first two.
    GUEST_FIELD(u32, laser_flare, 1688);         // the single emitter's, or emitter B's
    GUEST_FIELD(u32, laser_beam, 1692);
    GUEST_FIELD(u32, laser_flare_a, 1696);
    GUEST_FIELD(u32, laser_beam_a, 1700);
    GUEST_FIELD(u32, laser_dot, 1704);
    GUEST_ARRAY(u32, aim_pose_word, 60, 30);     // aim_pose_first .. + aim_pose_bytes as words
    using guest_record::guest_record;
    static constexpr u32 aim_pose_first = 60, aim_pose_bytes = 120;  // what an aim pose reset clears
    static_assert(aim_pose_word_count * 4 == aim_pose_bytes, "aim_pose_word spans the cleared bytes");
    aim_pose_sample aim_sample(u32 i) const { return aim_pose_sample(*ctx, at + 80 + 8 * (i & 3)); }
    u32 aim_entry(u32 i) const { return aim_history_address() + 8 * (i & 31); }
};

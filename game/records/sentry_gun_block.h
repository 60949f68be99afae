// `sentry_gun_block`: the sentry gun's private block (260 bytes): its
// magazine and sub-counter, the aim limits and angles of its two bones with
// their rest rotations, the target state, and the meshes it keeps (lamp,
// muzzle-flash pair, a tracer and an impact mesh per shot slot).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace sentry_target {
constexpr u32 on_target = 0x1, in_sight = 0x2, in_range = 0x4;
}

struct sentry_gun_block : guest_record {
    static constexpr u32 record_size = 260;
    static constexpr u32 shot_slots = 16;
    GUEST_FIELD(u8, shots_left, 0);          // 0..16
    GUEST_FIELD(u8, sub_counter, 1);         // calls until the next shot, or steps until the next reload
    GUEST_FIELD(u16, alert, 2);              // frames of alert left
    GUEST_FIELD(u32, fire_request, 4);       // non-zero: the next update fires one shot
    GUEST_FIELD(s16, yaw_low, 8);            // stored only
    GUEST_FIELD(s16, yaw_high, 10);          // stored only
    GUEST_FIELD(s16, pitch_high, 12);
    GUEST_FIELD(s16, pitch_low, 14);
    GUEST_FIELD(s16, pitch, 16);             // bone 2, 12-bit
    GUEST_FIELD(s16, yaw, 18);               // bone 1, 12-bit, not wrapped
    GUEST_FIELD(s16, wanted_yaw, 20);
    GUEST_FIELD(s16, wanted_pitch, 22);
    GUEST_ARRAY(s16, rest_1, 32, 9);         // bone 1's rotation at set-up
    GUEST_ARRAY(s16, rest_2, 64, 9);         // bone 2's
    GUEST_FIELD(u32, bone_1, 96);            // bone records of the skeleton
    GUEST_FIELD(u32, bone_2, 100);
    GUEST_FIELD(u32, target_state, 104);     // sentry_target::
    GUEST_FIELD(u32, lamp, 108);             // mesh_instance
    GUEST_FIELD(u32, flash_a, 112);          // muzzle-flash slots
    GUEST_FIELD(u32, flash_b, 116);
    GUEST_ARRAY(u32, tracer, 120, 16);       // mesh_instance per shot slot
    GUEST_ARRAY(u32, impact, 184, 16);
    GUEST_FIELD(s16, last_pitch, 248);       // stored only
    GUEST_FIELD(s16, last_yaw, 250);
    GUEST_FIELD(u32, sound_armed, 252);      // 1: a turn may start the turning sound
    GUEST_HELD_SOUND(sound, 256);            // turning sound handle (its owner word), -1 none
    using guest_record::guest_record;
};

// The impact start values of the image's data: what a new impact mesh starts from.
struct sentry_gun_impact_start : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(s16, fade, 26);   // the mesh's start depth-cue amount
    GUEST_FIELD(s16, scale, 30);  // the start value of its animation block's scale
    using guest_record::guest_record;
};

// `popup_turret_block`: the private block (object +188) of level 3b's pop-up
// turret: magazine and burst counters, the barrel and body angles with the
// aim angles, bone 1 with its rest rotation, the tracer, the particle group
// at the barrel, the muzzle flash pair and the motor sound's handle.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace popup_turret_bits {
constexpr u16 on_target = 0x1;
constexpr u16 shot_queued = 0x2;
}  // namespace popup_turret_bits

struct popup_turret_block : guest_record {
    static constexpr u32 record_size = 88;
    GUEST_FIELD(u8, magazine, 0);         // shots left: 32 when made and after each reload
    GUEST_FIELD(u8, interval, 1);         // shot interval counter
    GUEST_FIELD(u16, flags, 2);           // popup_turret_bits::
    GUEST_FIELD(u16, burst_left, 4);      // shots left in the current burst
    GUEST_FIELD(u16, pause, 6);           // engage calls left before the next burst
    GUEST_FIELD(s16, barrel, 8);          // 1024 folded, 0 unfolded
    GUEST_FIELD(s16, yaw, 10);            // body yaw
    GUEST_FIELD(s16, aim_pitch, 12);
    GUEST_FIELD(s16, aim_yaw, 14);
    GUEST_FIELD(u32, bone, 16);           // bone 1's record
    GUEST_ARRAY(s16, rest, 20, 9);        // bone 1's rest rotation
    GUEST_FIELD(u32, tracer, 52);         // tracer slot
    GUEST_FIELD(u32, particles, 56);      // particle group at the barrel, 0 none
    GUEST_FIELD(u32, flash_a, 60);
    GUEST_FIELD(u32, flash_b, 64);
    GUEST_HELD_SOUND(motor_sound, 68);    // -1 none; the sound service's owner word
    GUEST_FIELD(u32, motor_on, 72);       // 1 while the body turns fast
    GUEST_FIELD(u32, shot_sound_skip, 76);
    GUEST_FIELD(u32, raise_sounded, 80);  // one-shot flags of the barrel sounds
    GUEST_FIELD(u32, lower_sounded, 84);
    using guest_record::guest_record;
};

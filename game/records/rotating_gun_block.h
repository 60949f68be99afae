// `rotating_gun_block`: the private block (object +188) of the rotating gun:
// its muzzle flashes and tracers, the status mesh, the bones it turns and
// reads, the burst counter, the lean and the motor sound.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct rotating_gun_block : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_ARRAY(u32, flash_a, 0, 2);      // mesh_instance of barrel 1, 2 (a pair with flash_b)
    GUEST_ARRAY(u32, flash_b, 8, 2);
    GUEST_ARRAY(u32, tracer, 16, 2);      // mesh_instance of barrel 1, 2
    GUEST_FIELD(u32, status_mesh, 24);    // mesh_instance, 0 once released
    GUEST_ARRAY(u32, barrel_frame, 28, 2);  // gte_matrix of bones 3 and 5
    GUEST_FIELD(u32, barrel_1_bone, 36);  // bone_record 3
    GUEST_FIELD(u32, barrel_2_bone, 40);  // bone_record 5
    GUEST_FIELD(u32, pitch_1_bone, 44);   // bone_record 2
    GUEST_FIELD(u32, pitch_2_bone, 48);   // bone_record 4
    GUEST_FIELD(u32, body_bone, 52);      // bone_record 0
    GUEST_FIELD(s16, burst, 56);          // shots left in the burst
    GUEST_FIELD(s16, lean, 58);           // -5 x speed, 12-bit angle units
    GUEST_HELD_SOUND(motor, 60);          // sound handle, -1 none
    GUEST_FIELD(s32, pitch, 64);          // 8192 .. 8960
    using guest_record::guest_record;
};

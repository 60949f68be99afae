// `aiming_gun_block`: the aiming gun's private block (object +188).
#pragma once
#include "game/records/guest_record.h"

namespace aiming_gun_bits {
// The actor command word (actor_record +152) the gun shares with its script.
constexpr u32 fire = 0x2;              // one shot in the next aiming update
constexpr u32 track = 0x10000;         // turn the head toward the target
constexpr u32 in_sight = 0x20000;      // the latest sight test saw the target
constexpr u32 shots_used_up = 0x40000;
constexpr u32 burst_request = 0x80000;
constexpr u32 burst_running = 0x100000;
}  // namespace aiming_gun_bits

struct aiming_gun_block : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, command_word, 0);    // address of actor_record +152
    GUEST_FIELD(s16, shots_left, 4);      // 48 at creation; keeps counting below 0
    GUEST_FIELD(s16, sight_countdown, 6); // frames to the next sight test
    GUEST_FIELD(s16, burst_timer, 8);     // shots left in the burst
    GUEST_FIELD(s16, sound_counter, 10);  // frames until a shot may sound again
    GUEST_FIELD(u32, yaw_bone, 12);       // bone_record of the yaw part
    GUEST_FIELD(u32, pitch_bone, 16);     // bone_record of the pitch part
    GUEST_FIELD(u32, extra_mesh_a, 20);   // mesh_instance, variant 0 only
    GUEST_FIELD(u32, extra_mesh_b, 24);
    GUEST_FIELD(u32, flash_a, 28);        // muzzle-flash pair
    GUEST_FIELD(u32, flash_b, 32);
    GUEST_FIELD(u32, tracer, 36);
    using guest_record::guest_record;
};

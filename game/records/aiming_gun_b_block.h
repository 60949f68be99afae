// `aiming_gun_b_block`: the private block (object +188) of the second aiming
// gun, the one that fires a shot effect and a shot model instead of traced
// shots. Its control word is the actor record's (+152), shared with the
// gun's actor script: the bits are aiming_gun_bits (track, in_sight, fire,
// shots_used_up).
#pragma once
#include "game/records/guest_record.h"

struct aiming_gun_b_block : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, command_word, 0);   // address of actor_record +152
    GUEST_FIELD(u16, shots_left, 4);     // 6 at creation; wraps below 0 to 65535
    GUEST_FIELD(s16, fire_timer, 6);     // frames to the next fire decision; 1 at creation
    GUEST_FIELD(u32, yaw_part, 8);       // bone_record of model part 4
    GUEST_FIELD(u32, pitch_part, 12);    // bone_record of model part 5
    GUEST_FIELD(u32, barrel_a, 16);      // mesh_instance, 0 released
    GUEST_FIELD(u32, barrel_b, 20);
    GUEST_FIELD(u32, shape_handle, 24);  // the extra collision shape's handle
    using guest_record::guest_record;
};

// `aim_targets`: the player's weapon state record (private block +264):
// aim flags, the held heading and the aim point.
#pragma once
#include "game/records/guest_record.h"

namespace aim_bits {
constexpr u16 holds_aim = 0x1, free_aim = 0x2, hold_heading = 0x8;
}

struct aim_targets : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u32, candidate, 20);
    GUEST_FIELD(u32, locked_target, 24);
    GUEST_FIELD(u32, aiming, 32);
    GUEST_FIELD(u32, target_locked, 36);
    GUEST_FIELD(u16, held_heading, 48);
    GUEST_ARRAY(s16, aim_point, 52, 3);     // the target's aim point
    GUEST_ARRAY(s16, aim_angle, 60, 2);     // pitch, yaw of the aim
    using guest_record::guest_record;
};

// `aim_pose_sample`: one frame of the player's aim pose history (four of
// them in the player's private block, by frame counter).
#pragma once
#include "game/records/guest_record.h"

struct aim_pose_sample : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, pitch, 0);       // (pitch to the target - body pitch - 2048) & 0xfff: 2048 is level
    GUEST_FIELD(s16, target_yaw, 2);
    GUEST_FIELD(s16, reference_yaw, 4);  // the body yaw, or the target yaw in unlimited aim
    GUEST_FIELD(s16, unlimited, 6);   // 1 = unlimited aim, else 0
    using guest_record::guest_record;
};

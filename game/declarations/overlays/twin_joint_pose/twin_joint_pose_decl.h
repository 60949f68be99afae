// The two-joint pose step of a tovak2b object class: each frame it starts the
// object's requested animation, then turns two jointed parts of the object
// about their x axes by the two angles its other routines keep in the
// private block, each part hanging at a fixed tilt about z.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/guest_record.h"

namespace twin_joint_pose {
// A little more than a quarter turn: with an x angle of 0 both parts still
// lie 4 units beyond it.
constexpr s16 z_tilt = -1028;
}  // namespace twin_joint_pose

// The private block (object +188) as this step reads it; the class's other
// routines write it.
struct twin_joint_block : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, second_angle, 0);  // x angle of the second part (12-bit)
    GUEST_FIELD(u16, first_angle, 2);   // x angle of the first part
    GUEST_FIELD(u32, first_part, 12);   // bone_record: its local rotation is rebuilt
    GUEST_FIELD(u32, second_part, 16);
    using guest_record::guest_record;
};

GUEST_OVERLAY_DECLARE(tovak2b, 0xee2c, twin_joint_pose_update, () -> void);

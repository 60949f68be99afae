// `code_lock_block`: the private block (object +188) of level 2b's code lock:
// the two dial angles with their targets, the lock's flags, the two bones it
// turns and the handle of its turning sound. The pose step reads the same
// block as `twin_joint_block`.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

namespace code_lock_flags {
constexpr u32 turning = 0x01;
constexpr u32 first_check = 0x02;  // suppresses the cutscene and snaps the dial
constexpr u32 first_arrived = 0x04;
constexpr u32 second_arrived = 0x08;
constexpr u32 settled = 0x10;
constexpr u32 opened = 0x20;       // the right code
constexpr u32 check = 0x40;        // a check is requested
constexpr u32 quiet = 0x80;        // no cutscene, no hint cue
}  // namespace code_lock_flags

struct code_lock_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s16, second_angle, 0);   // bone 1's current angle (4096 at creation)
    GUEST_FIELD(s16, first_angle, 2);    // bone 0's current angle
    GUEST_FIELD(s16, first_target, 4);
    GUEST_FIELD(s16, second_target, 6);
    GUEST_FIELD(u32, flags, 8);          // code_lock_flags::
    GUEST_FIELD(u32, first_bone, 12);    // bone_record 0 of the model
    GUEST_FIELD(u32, second_bone, 16);   // bone_record 1
    GUEST_HELD_SOUND(turn_sound, 20);    // handle, -1 none
    using guest_record::guest_record;
};

// The code button's private block: its mesh and the interaction point the
// player uses.
struct code_button_block : guest_record {
    static constexpr u32 record_size = 4 + interact_point::record_size;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance
    GUEST_SUBRECORD(interact_point, point, 4);
    using guest_record::guest_record;
};

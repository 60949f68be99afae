// `task_machine_block`: the private block of the task-driven machine (536
// bytes): its flags word, the aim routine's two state words, the weapon mode,
// the distance and aim height the weapon step keeps for the task and the pose
// step, the mount's tilt and matrix, its five mesh instances, the four
// registered weapon items (laid out by the registered-item service; the
// machine touches only their first two words) and three sound handles.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace task_machine_bits {
constexpr u32 request = 0x1;        // interrupt: cuts pauses and holds, moved to `request_seen`
constexpr u32 request_seen = 0x2;   // a request was seen at the top of this task pass
constexpr u32 finishing = 0x4;      // the task waits for the current animation to end
constexpr u32 target_seen = 0x8;
constexpr u32 deployed = 0x10;      // pulse mesh shown, hum allowed, blast possible
constexpr u32 weapon_shown = 0x20;  // keeps the current muzzle visible
constexpr u32 burst = 0x80;         // the current muzzle grows and sounds
constexpr u32 weapon_active = 0x200;
constexpr u32 aim_frozen = 0x400;
constexpr u32 burst_sound = 0x800;  // one-shot sound of the mode-2 burst
constexpr u32 stagger_clears = weapon_shown | burst | weapon_active;
}  // namespace task_machine_bits

struct task_machine_block : guest_record {
    static constexpr u32 record_size = 536;
    static constexpr u32 modes = 4;
    GUEST_FIELD(u32, flags, 0);        // task_machine_bits::
    GUEST_FIELD(u32, aim_lock, 4);     // aim state word 1: non-zero while the aim routine holds a lock
    GUEST_FIELD(u32, aim_state, 8);    // aim state word 2, kept for the aim routine
    GUEST_FIELD(u8, mode, 12);         // weapon mode 0..3
    GUEST_FIELD(s16, distance, 14);    // to the target; 0x7fff none or aim frozen
    GUEST_FIELD(s16, tilt, 16);        // mount tilt about x, -568..568
    GUEST_FIELD(s16, aim_height, 18);  // y of the aim point, 0 none
    GUEST_SUBRECORD(gte_matrix, mount, 20);  // rotation +20..+37, translation +40, +44, +48
    GUEST_ARRAY(s16, mount_rotation, 20, 9);
    GUEST_ARRAY(s32, mount_position, 40, 3);
    GUEST_FIELD(u32, pulse, 52);       // mesh_instance or 0
    GUEST_FIELD(u32, sphere, 56);      // mesh_instance or 0: the blast sphere
    GUEST_FIELD(u32, muzzle_0, 100);   // mesh_instance or 0, modes 0, 1 and 3
    GUEST_FIELD(u32, muzzle_1, 136);
    GUEST_FIELD(u32, muzzle_3, 520);
    GUEST_HELD_SOUND(loop_sound, 524);    // modes 0 and 1; -1 none
    GUEST_HELD_SOUND(muzzle_sound, 528);  // -1 none
    GUEST_HELD_SOUND(hum_sound, 532);     // deployed without a lock; -1 none
    using guest_record::guest_record;

    // The registered item record of weapon mode k (40, 32, 88 and 292 bytes).
    u32 item(u32 k) const {
        constexpr u32 offsets[modes] = {60, 104, 140, 228};
        return at + offsets[k & 3];
    }
    // The muzzle mesh word of mode k; mode 2 has none (0).
    u32 muzzle_address(u32 k) const {
        switch (k) {
        case 0: return muzzle_0_address();
        case 1: return muzzle_1_address();
        case 3: return muzzle_3_address();
        default: return 0;
        }
    }
};

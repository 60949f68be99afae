// `motion_record` (object +156): fixed-point position, rotation angles and the
// state of the object's motion type. Its size depends on the type (see
// motion_record_size); a field exists only for the types noted beside it.
#pragma once
#include "game/records/collision_result.h"
#include "game/records/guest_record.h"

// Motion types (class byte +71).
namespace motion_type {
constexpr u32 spinner = 1, walker = 2, flyer = 3, projectile = 4, character = 5;
}

// Record sizes of motion types 1..5 (0 for any other), and the size of their
// parameter records.
constexpr u32 motion_record_size(u32 type) {
    constexpr u32 sizes[] = {76, 160, 180, 172, 156};
    return type >= 1 && type <= 5 ? sizes[type - 1] : 0;
}
constexpr u32 motion_params_stride(u32 type) {
    constexpr u32 strides[] = {12, 28, 36, 16, 28};
    return type >= 1 && type <= 5 ? strides[type - 1] : 0;
}
// Commands of this frame (+0); the same bit means the same in every type that has it.
namespace motion_cmd {
constexpr u32 place = 0x1, place_and_stop = 0x2, rebuild = 0x4, forward = 0x8, backward = 0x10,
              left = 0x20, right = 0x40, scale_speed = 0x80, turn_to_heading = 0x100,
              turn_to_aim = 0x200, jump = 0x800, arc_jump = 0x1000, push = 0x2000,
              alternate_yaw = 0x40000, climb_up = 0x80000, climb_down = 0x100000,
              climb_left = 0x200000, climb_right = 0x400000;
}
constexpr s32 default_gravity = 0xd000;
// Type 3: vertical flight (+0 of a flying object).
namespace flyer_cmd {
constexpr u32 up = 0x10000, down = 0x20000, speed_from_params = 0x1000000;
constexpr u32 movement = 0x30078;  // forward, backward, sideways, up, down
}
// Type 4.
namespace projectile_cmd {
constexpr u32 launch = 0x4000, in_flight = 0x8000;
}
namespace flight_bits {
constexpr u32 landing = 0x1, stopped = 0x2;
}

// Type 4 with spinning parameters carries three blocks after the record.
constexpr u32 motion_spin_blocks_size = 48;

struct motion_record : guest_record {
    static constexpr u32 record_size = 172 + motion_spin_blocks_size;  // the largest
    GUEST_FIELD(u32, commands, 0);
    GUEST_FIELD(u16, commands_low, 0);       // class code holds an inactive character with bits 0-1
    GUEST_FIELD(u32, previous_commands, 4);
    GUEST_ARRAY(s32, fixed_position, 8, 3);  // world units x 4096
    GUEST_ARRAY(s16, angle, 24, 3);          // x (pitch), y (yaw), z (roll), 12-bit
    GUEST_FIELD(u32, angle_xy, 24);          // pitch and yaw as one word
    GUEST_FIELD(s16, yaw, 26);
    GUEST_FIELD(s16, alternate_yaw, 30);     // type 5: rotation from it with command 0x40000
    GUEST_ARRAY(s16, whole_position, 32, 3);
    GUEST_ARRAY(s16, previous_angle, 40, 3);
    GUEST_FIELD(u32, previous_angle_xy, 40);
    GUEST_FIELD(u16, previous_angle_z, 44);
    GUEST_FIELD(u32, params, 52);            // motion_params
    GUEST_ARRAY(s16, spin_target, 56, 3);    // type 1: placement point
    GUEST_ARRAY(s16, hover_position, 56, 3);  // level 6d's hovering machine: the position its motion step integrates
    GUEST_FIELD(s16, contact_x, 60);         // walkers: the point a contact clears bit 0 of +0 against
    GUEST_FIELD(s16, contact_z, 64);
    GUEST_ARRAY(s16, walk_point, 60, 3);     // types 2, 3, 5: a point set by cutscenes
    GUEST_FIELD(u32, spin_velocity_xy, 64);  // type 1: angular velocity x and y as one word
    GUEST_FIELD(s16, spin_velocity_z, 68);   // type 1
    GUEST_FIELD(s16, spin_extra, 72);        // type 1
    GUEST_ARRAY(s16, target, 60, 3);         // types 2, 3, 5: placement point
    GUEST_ARRAY(s32, aim, 68, 3);            // types 2, 3, 5: aim point
    GUEST_FIELD(s32, aim_heading, 72);       // types 2, 5: target yaw in the low 12 bits (command 0x100)
    GUEST_ARRAY(s32, projectile_velocity, 76, 3);  // type 4
    GUEST_ARRAY(s32, push_velocity, 84, 3);  // types 2, 3, 5
    GUEST_ARRAY(s32, momentum, 100, 3);      // types 2, 3, 5
    GUEST_ARRAY(s32, ballistic, 116, 3);     // types 2, 3, 5: y is the vertical, under gravity
    GUEST_FIELD(s32, ballistic_y, 120);
    GUEST_FIELD(s32, speed, 132);            // types 2, 3, 5: world units per frame
    GUEST_ARRAY(s16, move_direction, 140, 3);  // types 2, 3, 5: length 4096
    GUEST_ARRAY(s32, walk_target, 68, 3);    // types 2, 3, 5: where a walk ends
    GUEST_FIELD(u32, spin_angles, 96);       // type 4: the block at +172, or 0
    GUEST_FIELD(u32, spin_rates, 100);       // type 4: the block at +180, or 0
    GUEST_FIELD(u32, draw_matrix, 104);      // type 4: the block at +188, or 0
    GUEST_FIELD(s32, speed_scale, 136);      // types 2, 3, 5: speed factor, 4096 at creation
    GUEST_FIELD(s16, turn_rate, 148);        // types 2, 3, 5
    GUEST_FIELD(u8, push_lock, 150);         // types 2, 3, 5
    GUEST_FIELD(s32, gravity, 152);          // types 2, 3, 5: 0xd000 at creation
    GUEST_FIELD(s16, walker_extra, 156);     // type 2
    // Class code of characters holds an inactive one with bits 0-1 of this
    // halfword, whatever the type keeps there (a type-5 record ends before it).
    GUEST_FIELD(u16, hold_bits, 156);
    // Type 3.
    GUEST_ARRAY(u16, bob_phase, 156, 3);     // 12-bit
    GUEST_ARRAY(s32, bob_offset, 164, 3);    // 1/4096 units
    // Type 4.
    GUEST_FIELD(u16, flight_state, 56);      // flight_bits::
    GUEST_ARRAY(s32, launch_target, 60, 3);  // only the low halves for a ballistic launch
    GUEST_FIELD(s32, launch_speed, 88);      // upward speed of a ballistic launch
    GUEST_FIELD(s32, projectile_gravity, 92);
    GUEST_FIELD(u32, landed_floor, 108);     // a copy of the floor record it landed on (48 bytes)
    GUEST_ARRAY(s16, landed_point, 108, 3);
    GUEST_SUBRECORD(collision_result, step_hit, 108);  // type 4: what a class's move step met along the step
    GUEST_ARRAY(s16, landed_normal, 124, 3);
    GUEST_ARRAY(s32, acceleration, 156, 3);
    GUEST_FIELD(s32, drag, 168);             // 4096 = none
    using guest_record::guest_record;
};

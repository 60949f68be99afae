// `mode_block` (24 bytes): how a camera behaves. Tables of them are game
// data; zone cameras build one from level data. A camera holds its applied
// block at +100.
#pragma once
#include "game/records/guest_record.h"

// Mode flags (+0).
namespace mode_bits {
constexpr u32 active = 0x1;
constexpr u32 pushed = 0x2;
constexpr u32 no_eye_test = 0x4;
constexpr u32 vertical_drag = 0x8;
constexpr u32 horizontal_drag = 0x10;
constexpr u32 no_input = 0x20;
constexpr u32 absolute_angles = 0x40;
constexpr u32 path_eye = 0x80;
constexpr u32 path_look = 0x100;
constexpr u32 path_yaw = 0x200;
constexpr u32 any_path = 0x380;
constexpr u32 follow_path = 0x400;
constexpr u32 eye_back_without_ground = 0x800;
constexpr u32 no_sight_test = 0x1000;
constexpr u32 fixed_eye = 0x4000;
constexpr u32 fixed_look_at = 0x8000;
constexpr u32 no_dolly = 0x10000;
constexpr u32 uncapped_fixed_distance = 0x20000;
constexpr u32 no_ceiling_test = 0x40000;
constexpr u32 trail_pitch = 0x80000;
constexpr u32 hold_targets_while_moving = 0x100000;
constexpr u32 wide_clearance = 0x200000;
constexpr u32 zone_path = 0x400000;
}  // namespace mode_bits

struct mode_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, flags, 0);          // mode_bits::
    GUEST_ARRAY(s16, angle, 4, 2);       // pitch, yaw; -1 none
    GUEST_FIELD(s16, distance, 8);       // look-at to eye; never 0
    GUEST_FIELD(s16, look_ahead, 10);
    GUEST_ARRAY(s16, drag, 12, 2);       // vertical, horizontal; 4096 = 1.0
    GUEST_FIELD(s16, turn_rate, 16);
    GUEST_FIELD(u8, move_frames, 18);
    GUEST_FIELD(u8, number, 19);         // mode handler index; the aim mode is 5
    GUEST_ARRAY(u8, step_limit, 20, 2);  // pitch, yaw
    GUEST_ARRAY(u8, dead_zone, 22, 2);   // pitch, yaw
    GUEST_ARRAY(u32, word, 0, 6);        // the block as six words, for copies
    using guest_record::guest_record;
};

// `projectile`: one visible shot of a small array kept in its firing object's
// private block (92 bytes). It begins with the shot_record each flight step is
// traced with; the body (a tumbling ribbon) and glow meshes are made once
// with the array and shown at each launch.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/shot_record.h"
#include "game/records/short_vector.h"

namespace projectile_bits {
constexpr u32 active = 0x1;     // moving and updated
constexpr u32 struck = 0x2;     // an object was hit: the flight ends after one more frame
constexpr u32 wall = 0x4;       // the launch query found a wall: ring when the countdown reads 1
constexpr u32 pending = 0x8;    // fired this frame, shown at its source on the next update
constexpr u32 held = 0x10;      // hovering in the launcher: no shot tests
}  // namespace projectile_bits

struct projectile : guest_record {
    static constexpr u32 record_size = 92;
    GUEST_SUBRECORD(shot_record, shot, 0);
    GUEST_SUBRECORD(short_vector, position, 0);   // the shot's end point
    GUEST_SUBRECORD(short_vector, previous, 8);   // the shot's start point
    GUEST_SUBRECORD(short_vector, impact, 16);    // the wall point (or 7000 ahead), then the object hit point
    GUEST_FIELD(u32, struck, 32);                 // game_object, 0 none
    GUEST_ARRAY(s16, velocity, 36, 3);            // units per frame
    GUEST_SUBRECORD(short_vector, tumble, 44);    // fin angles, 12-bit
    GUEST_ARRAY(s16, tumble_angle, 44, 3);
    GUEST_ARRAY(s16, tumble_rate, 52, 3);         // added to the angles each trail step
    GUEST_ARRAY(s16, wall_normal, 60, 3);
    GUEST_SUBRECORD(short_vector, normal, 60);
    GUEST_FIELD(u32, body, 68);                   // mesh_instance (the ribbon) or 0
    GUEST_FIELD(u32, glow, 72);                   // mesh_instance or 0
    GUEST_FIELD(s16, fade, 76);                   // 4096 fully faded toward the far colour
    GUEST_FIELD(s32, frames_left, 80);
    GUEST_FIELD(u32, flags, 84);                  // projectile_bits::
    GUEST_FIELD(u32, colour_keys, 88);            // colour_keys; its table: the impact meshes' colour table
    using guest_record::guest_record;
};

// `arc_ball_state`: the arc gun's ball of lightning (arc_gun_block +128):
// its flight segment with two side rails, the look-ahead's impact point and
// bounce direction, and the charge that becomes the strikes left.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

struct arc_ball_state : guest_record {
    static constexpr u32 record_size = 108;
    GUEST_SUBRECORD(short_vector, next, 0);           // end of this frame's segment (during a launch, the look-ahead end)
    GUEST_SUBRECORD(short_vector, current, 8);
    GUEST_SUBRECORD(short_vector, hit_point, 16);     // of the last object hit
    GUEST_FIELD(u32, last_hit, 32);                   // left out of the flight's hit tests; 0 none
    GUEST_SUBRECORD(short_vector, next_left, 36);     // next - side offset
    GUEST_SUBRECORD(short_vector, next_right, 44);    // next + side offset
    GUEST_SUBRECORD(short_vector, current_left, 52);
    GUEST_SUBRECORD(short_vector, current_right, 60);
    GUEST_SUBRECORD(short_vector, velocity, 68);      // per frame
    GUEST_SUBRECORD(short_vector, impact, 76);        // found by the look-ahead
    GUEST_SUBRECORD(short_vector, bounce, 84);        // length 4096
    GUEST_FIELD(s32, charge, 92);                     // while charging; then the strikes left
    GUEST_FIELD(s32, countdown, 96);                  // frame of the charge step; then flight frames left
    GUEST_FIELD(s32, step_length, 100);               // frames of the charge step
    GUEST_FIELD(u32, previous_hit, 104);              // the object hit before the last one; 0 none
    using guest_record::guest_record;
};

// The extra overlay's falling debris: its private block (object +188), with
// the position, velocity and angles it integrates itself, and what it reads
// of its entity record.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

struct ti_debris_block : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, effect, 4);            // landing effect handle, 0 none
    GUEST_ARRAY(s32, position, 8, 3);       // x, y, z x 4096
    GUEST_ARRAY(s32, velocity, 24, 3);      // x, y, z x 4096 a frame
    GUEST_FIELD(u32, floorless_frames, 36); // frames fallen with no floor below
    GUEST_ARRAY(u16, angle, 40, 3);         // x, y, z, 12-bit
    GUEST_SUBRECORD(short_vector, angles, 40);
    GUEST_ARRAY(s16, spin, 48, 3);          // a frame, -127..128
    GUEST_FIELD(s32, rest_height, 56);      // above the floor where it comes to rest
    GUEST_FIELD(s32, floor_height, 60);     // of the floor found in the last frame
    using guest_record::guest_record;
};

struct ti_debris_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_ARRAY(u8, angle, 21, 3);      // x, y, z, 256 a turn
    GUEST_ARRAY(s16, velocity, 52, 3);  // x, y, z, / 16
    GUEST_FIELD(s32, spread, 60);       // squared in place at each creation
    using guest_record::guest_record;
};

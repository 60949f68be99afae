// `cable_lift_block`: the private block of level 4b's cable lift.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct cable_lift_block : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, skeleton, 0);         // the carried model, 0 none
    GUEST_FIELD(u32, view_item, 4);        // its item in the level render view, 0 none
    GUEST_SUBRECORD(gte_matrix, carried, 8);  // the carried model's matrix; translation: the carried point
    GUEST_FIELD(u32, cable, 40);           // the cable element, 0 none
    GUEST_FIELD(s32, position, 44);        // 0 .. 0x2fff: segment in bits 12+, fraction below
    GUEST_FIELD(s32, delay, 52);           // frames before leaving the start
    GUEST_HELD_SOUND(middle_sound, 56);    // travel loop of the middle segment, -1 none
    GUEST_HELD_SOUND(end_sound, 60);       // travel loop of the end segments, -1 none
    using guest_record::guest_record;
};

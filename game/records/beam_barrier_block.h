// `beam_barrier_block`: the private block of level 3e's beam barrier, and
// `beam_effect_params`, the part of its effect's parameter block it writes.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/short_vector.h"

struct beam_barrier_block : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, effect, 0);             // particle group of the beams, 0 none
    GUEST_SUBRECORD(short_vector, start_1, 4);
    GUEST_SUBRECORD(short_vector, end_1, 12);  // the wall ahead, or 4000 units out
    GUEST_SUBRECORD(short_vector, start_2, 20);
    GUEST_SUBRECORD(short_vector, end_2, 28);
    GUEST_FIELD(s32, wall_length, 36);       // the shorter of the two beams
    GUEST_SUBRECORD(short_vector, side_a, 40);  // start of the outer ray on +X
    GUEST_SUBRECORD(short_vector, side_b, 48);  // start of the outer ray on -X
    GUEST_FIELD(u32, measured, 56);          // 1 once the beams are measured
    GUEST_HELD_SOUND(sound, 60);             // start sound handle (owner word), -1 none
    using guest_record::guest_record;
};

struct beam_effect_params : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s16, length, 20);  // the drawn beam length
    using guest_record::guest_record;
};

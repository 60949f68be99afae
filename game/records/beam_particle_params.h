// `beam_particle_params`: the data block (particle group +48) of the beam
// emitters' particle groups, as far as the emitters write it.
#pragma once
#include "game/records/guest_record.h"

struct beam_particle_params : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(s16, length, 20);       // the beam's drawn length (x 16 / 20 of the world length)
    GUEST_FIELD(s32, floor_height, 36); // y x 16
    using guest_record::guest_record;
};

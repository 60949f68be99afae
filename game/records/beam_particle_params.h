// `beam_particle_params`: the data block (particle group +48) of the beam
// emitters' particle groups, as far as the emitters write it, and
// `beam_particle_state`, their state record (particle group +44).
#pragma once
#include "game/records/guest_record.h"

struct beam_particle_params : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(s16, length, 20);       // the beam's drawn length (x 16 / 20 of the world length)
    GUEST_FIELD(s32, floor_height, 36); // y x 16
    GUEST_FIELD(u8, blending, 42);      // the semi-transparency mode, as the sprite types keep it
    using guest_record::guest_record;
};

struct beam_particle_state : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, colour_table, 4);  // from a colour_keys list's table
    using guest_record::guest_record;
};

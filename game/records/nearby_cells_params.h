// `nearby_cells_params`: the 32-byte parameter block of a ground wave,
// supplied by its owner (overlay data) and kept by pointer in the record.
#pragma once
#include "game/records/guest_record.h"

namespace nearby_cells_bits {
constexpr u32 player_only = 0x1;  // flags: hits and pushes only on the player
constexpr u32 push = 0x2;         // flags: objects in the ring are pushed outwards
}  // namespace nearby_cells_bits

struct nearby_cells_params : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, end_radius, 0);   // also the gathering radius
    GUEST_FIELD(s32, start_radius, 4);
    GUEST_FIELD(s32, capacity, 8);     // most vertices gathered
    GUEST_FIELD(s32, growth, 12);      // radius gained per step
    GUEST_FIELD(u32, band_width, 16);  // the ring: radius +- width / 2
    GUEST_FIELD(u32, peak, 20);        // amplitude, 1/1024 of a coordinate
    GUEST_FIELD(u32, hit_word, 24);    // low 16 bits: damage; low 12 bits: push strength
    GUEST_FIELD(u32, flags, 28);       // nearby_cells_bits::
    using guest_record::guest_record;
};

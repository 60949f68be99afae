// `nearby_cells_record`: the 40-byte heap record of a running ground wave:
// its centre, the gathered vertices with their saved heights, the ring's
// radius and amplitude, and its parameter block. Entry i of the entry array
// and of the saved-y array describe the same world mesh vertex.
#pragma once
#include "game/records/guest_record.h"

// One gathered vertex (8 bytes, written by the coarse geometry collector).
struct nearby_cells_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, vertex, 0);    // map_vertex of the world mesh
    GUEST_FIELD(u32, distance, 4);  // squared distance from the centre
    using guest_record::guest_record;
};

struct nearby_cells_record : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_ARRAY(s16, centre, 0, 3);  // low halves of the centre's words
    GUEST_FIELD(s32, count, 8);      // vertices gathered
    GUEST_FIELD(s32, radius, 12);
    GUEST_FIELD(s32, amplitude, 16);
    GUEST_FIELD(s32, amplitude_step, 20);
    GUEST_FIELD(s32, turn_radius, 24);  // the amplitude stops growing beyond it
    GUEST_FIELD(u32, entries, 28);      // nearby_cells_entry array, 0 once freed
    GUEST_FIELD(u32, saved_y, 32);      // s32 array, 0 once freed
    GUEST_FIELD(u32, params, 36);       // nearby_cells_params
    using guest_record::guest_record;
    nearby_cells_entry entry(u32 i) const { return table_entry<nearby_cells_entry>(*ctx, entries(), i); }
};

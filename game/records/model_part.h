// One part of a model (20 bytes each, at model_header::parts): its meshes and
// the bone that places them.
#pragma once
#include "game/records/guest_record.h"

struct model_part : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, flags, 0);     // part_can_morph
    GUEST_FIELD(u16, mesh_count, 4);
    GUEST_FIELD(u8, bone, 6);       // the bone that carries the part
    GUEST_FIELD(u8, second_bone, 7);  // skinning
    GUEST_FIELD(u16, entries_a, 8);
    GUEST_FIELD(u16, entries_b, 10);
    GUEST_FIELD(u16, morph_vectors, 8);  // the same word as the deform pass reads it
    GUEST_FIELD(u32, meshes, 16);   // mesh_count model_mesh records
    using guest_record::guest_record;
    static constexpr u32 part_can_morph = 0x1;
};

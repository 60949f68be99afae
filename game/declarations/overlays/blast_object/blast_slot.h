// One blast effect set (three consecutive in the image's data): the rising
// cloud and the two ring meshes of a blast, made once per level and reused in
// turn.
#pragma once
#include "game/records/guest_record.h"

struct blast_slot : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, owner, 0);   // the blast object whose blast this is, 0 free
    GUEST_FIELD(u32, cloud, 4);   // particle_group
    GUEST_FIELD(u32, ring_a, 8);  // mesh_instance: the horizontal rings
    GUEST_FIELD(u32, ring_b, 12); // mesh_instance: the vertical rings
    GUEST_FIELD(s32, frame, 16);  // -1 when started, advanced once a frame
    GUEST_FIELD(s32, scale, 20);  // of the ring meshes, 4096 = 1.0
    using guest_record::guest_record;
};

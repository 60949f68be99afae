// `machine_element` (44 bytes): one particle stream of the message machine,
// placed every frame at a point of its source's path.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

struct machine_element : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u32, source, 0);              // stream_source
    GUEST_FIELD(u32, point, 4);               // short_vector of the source's path
    GUEST_FIELD(u32, group, 8);               // particle_group
    GUEST_SUBRECORD(gte_matrix, placement, 12);  // rotation identity, translation the point
    using guest_record::guest_record;
};

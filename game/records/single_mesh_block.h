// `single_mesh_block`: the private block (object +188) of a class that owns
// one mesh instance and nothing else.
#pragma once
#include "game/records/guest_record.h"

struct single_mesh_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 none
    using guest_record::guest_record;
};

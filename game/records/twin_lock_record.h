// `twin_lock_record`: the private block (object +188) of level 4a's twin
// lock: its mesh and its two interaction points.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct twin_lock_record : guest_record {
    static constexpr u32 record_size = 100;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance chain
    GUEST_SUBRECORD(interact_point, point_a, 4);
    GUEST_SUBRECORD(interact_point, point_b, 52);
    using guest_record::guest_record;
};

// `model_points_block`: the front of the private block (object +188) of the
// classes that own one mesh instance chain and a few interaction points
// (the four-dial lock, the two-button control).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct model_points_block : guest_record {
    static constexpr u32 capacity = 4;
    static constexpr u32 record_size = 4 + interact_point::record_size * capacity;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance chain, 0 none
    using guest_record::guest_record;
    interact_point point(u32 k) const { return interact_point(*ctx, at + 4 + interact_point::record_size * k); }
};

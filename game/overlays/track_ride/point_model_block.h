// `point_model_block`: the private block of a point model (object +188): its
// mesh instance and the interaction points placed over it.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct point_model_block : guest_record {
    static constexpr u32 max_points = 3;
    static constexpr u32 record_size = 4 + interact_point::record_size * max_points;
    GUEST_FIELD(u32, mesh, 0);
    GUEST_SUBRECORD(interact_point, point_0, 4);
    using guest_record::guest_record;
    interact_point point(u32 k) const { return interact_point(*ctx, at + 4 + interact_point::record_size * k); }
};

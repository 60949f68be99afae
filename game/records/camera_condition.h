// `camera_condition`: a condition item on a camera zone's chain of level
// items, laid out as a level entity definition.
#pragma once
#include "game/records/guest_record.h"

namespace camera_condition_type {
constexpr u16 other_zone = 0, same_zone = 1, group_set = 2, group_clear = 3;
}
namespace camera_condition_join {
constexpr u16 and_next = 1, or_next = 2;
}

struct camera_condition : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u16, kind, 50);       // 1 would be the camera entity
    GUEST_FIELD(u16, type, 52);       // camera_condition_type::
    GUEST_FIELD(s16, zone_index, 54);
    GUEST_FIELD(u16, group, 56);      // index into the level state table
    GUEST_FIELD(u16, join, 58);       // how the next condition is joined
    using guest_record::guest_record;
};

// The world view's four frustum corner vectors, written by the world view
// set-up (inside the world renderer's parameters, at +404).
#pragma once
#include "game/records/guest_record.h"

struct world_frustum_record : guest_record {
    static constexpr u32 record_size = 32;
    // Corner i: x, y, z at 8i, 8i + 2, 8i + 4 (and a pad word).
    GUEST_ARRAY(s16, corner, 0, 16);
    using guest_record::guest_record;
    s16 component(int corner_index, int axis) const { return corner((u32)(corner_index * 4 + axis)); }
    void set_component(int corner_index, int axis, s16 v) const { set_corner((u32)(corner_index * 4 + axis), v); }
};

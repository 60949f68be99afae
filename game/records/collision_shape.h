// `collision_shape`: the 28-byte shape record a collision primitive points at
// (+0) when the object builds its own body instead of taking its model's
// flagged faces.
#pragma once
#include "game/records/guest_record.h"

struct collision_shape : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, kind, 0);
    GUEST_FIELD(s16, shape, 4);      // the shape type, an index of the shape table
    GUEST_ARRAY(s16, size, 6, 3);
    GUEST_FIELD(u32, extent, 12);
    GUEST_ARRAY(s16, offset, 16, 3);
    GUEST_FIELD(u32, tail, 24);
    using guest_record::guest_record;
    // A shape of one extent about the primitive's own origin: no size, no offset.
    void set_plain(u32 kind_value, s16 type, u32 extent_value) const {
        set_kind(kind_value);
        set_shape(type);
        for (u32 i = 0; i < 3; ++i) set_size(i, 0), set_offset(i, 0);
        set_extent(extent_value);
        set_tail(0);
    }
};

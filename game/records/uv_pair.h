// `uv_pair`: the u and v bytes of one texture corner, as texture-coordinate
// records hold them (a texture set's u, v origin is added to them when the
// data is bound to its texture).
#pragma once
#include "game/records/guest_record.h"

struct uv_pair : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(u8, u, 0);
    GUEST_FIELD(u8, v, 1);
    using guest_record::guest_record;
};

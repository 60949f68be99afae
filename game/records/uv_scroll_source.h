// `uv_scroll_source`: one 32-byte record of a scrolling texture's source
// table, walked in step with a mesh's primitives. Its bytes +16 to +23 mark
// the corners on the far side, in the order of the primitive's texture
// coordinate bytes (u, v of corners 0 to 3): non-zero, right for a u byte,
// bottom for a v byte.
#pragma once
#include "game/records/guest_record.h"

struct uv_scroll_source : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_ARRAY(u8, far_corner, 16, 8);
    using guest_record::guest_record;
};

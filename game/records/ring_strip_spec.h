// `ring_strip_spec`: the caller's description of a flat disc or annulus of
// concentric rings joined by bands of quads (read only).
#pragma once
#include "game/records/guest_record.h"

struct ring_strip_spec : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s32, duration, 0);
    GUEST_FIELD(u16, points, 4);         // per ring
    GUEST_FIELD(s16, colour_offset, 6);  // inner vertices; 0 or less: random per vertex
    GUEST_FIELD(u32, radii, 8);          // s16 values ended by a negative one
    GUEST_FIELD(u32, plane, 12);         // 0, 1, 2; also the spin axis
    GUEST_FIELD(u32, colour_keys, 16);
    GUEST_FIELD(u32, anim_flags, 20);
    using guest_record::guest_record;
};

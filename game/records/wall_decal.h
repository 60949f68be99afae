// `wall_decal`: a mark left on a wall: three corners of a square in the wall's
// plane (the fourth is B + C - A), each point's padding halfword a field.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

namespace wall_decal_bits {
constexpr u16 second_material = 0x01;
constexpr u16 fading = 0x10;
}  // namespace wall_decal_bits

struct wall_decal : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(s16, corner_a, 0, 3);
    GUEST_FIELD(s16, polygon, 6);    // index into the world mesh's polygons, -1 none
    GUEST_ARRAY(s16, corner_b, 8, 3);
    GUEST_FIELD(s16, fade, 14);      // 32 when added, counts down while fading; grey = fade x 4
    GUEST_ARRAY(s16, corner_c, 16, 3);
    GUEST_FIELD(u16, flags, 22);     // wall_decal_bits::
    using guest_record::guest_record;
    // Corner A, B or C (0..2) as a point whose padding halfword is that corner's field.
    short_vector corner(u32 c) const { return table_entry<short_vector>(*ctx, at, c); }
};

// `vertex_route`: one row of a polygon subdivision's vertex-route table (game
// data), one row per vertex of the subdivision: six byte offsets from the
// start of the polygon's packets, each naming where a copy of the vertex goes
// (its colour word at the offset, its screen word at +4, its texture
// coordinate at +8). The first three are always used; the fourth when it is
// not 0, the fifth when the fourth is used and the fifth is not 0, the sixth
// likewise after the fifth.
#pragma once
#include "game/records/guest_record.h"

struct vertex_route : guest_record {
    static constexpr u32 record_size = 12;
    static constexpr u32 always_used = 3;
    GUEST_ARRAY(u16, packet_offset, 0, 6);
    using guest_record::guest_record;
};

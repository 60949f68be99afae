// `path_record` and `path_node`: a path of the level file (type-3 items), a
// graph of nodes joined by links, with a bounding sphere.
#pragma once
#include "game/records/guest_record.h"

namespace path_bits {
constexpr u32 disabled = 0x1;
constexpr u32 camera_kind = 0x2;
constexpr u32 node_not_selectable = 0x2;
}  // namespace path_bits

struct path_record : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u16, node_count, 6);
    GUEST_FIELD(u32, flags, 8);
    GUEST_ARRAY(s16, centre, 12, 3);
    GUEST_FIELD(u32, radius_sq, 20);
    GUEST_FIELD(u32, nodes, 24);   // path_node array
    using guest_record::guest_record;
};

struct path_node : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u16, link_count, 2);
    GUEST_FIELD(u16, flags, 4);
    GUEST_ARRAY(s16, position, 8, 3);
    GUEST_FIELD(u32, links, 20);        // u16 node index per link
    GUEST_FIELD(u32, link_values, 24);  // u16 per link, or 0
    using guest_record::guest_record;
};

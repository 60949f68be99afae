// `surface_vertex_node`: a node of the ordered list of distinct vertices that
// the shot-darkened surface builds in its 1024-byte work buffer while it is
// created (node 0 stands for no node; links are node numbers).
#pragma once
#include "game/records/guest_record.h"

struct surface_vertex_node : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, vertex, 0);
    GUEST_FIELD(u8, next, 2);  // the node of the next higher index, 0 none
    GUEST_FIELD(u8, prev, 3);  // the node of the next lower index, 0 none
    using guest_record::guest_record;
};

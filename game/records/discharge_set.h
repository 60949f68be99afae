// `discharge_set`: a branching lightning discharge drawn as one mesh instance
// (the bolt mesh). Its `discharge_node`s are 2-D points of the bolt mesh's
// local plane; each `discharge_link` joins a node to one of its children and
// owns 18 vertices (six rows of centre, edge, edge) and 10 primitives.
#pragma once
#include "game/records/guest_record.h"

struct discharge_set : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, node_capacity, 0);
    GUEST_FIELD(u16, link_capacity, 2);
    GUEST_FIELD(u16, node_count, 4);
    GUEST_FIELD(u16, link_count, 6);
    GUEST_FIELD(u32, bolt_mesh, 8);   // mesh_instance, or 0 when its creation failed
    GUEST_FIELD(u32, nodes, 12);      // discharge_node array: the start of the heap block, or 0
    GUEST_FIELD(u32, links, 16);      // discharge_link array, after the nodes in the same block
    using guest_record::guest_record;
};

namespace discharge_node_bits {
constexpr u16 branched = 0x1;  // has branched, or a link starts at it
}

struct discharge_node : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_ARRAY(s16, p, 0, 2);            // x, y
    GUEST_FIELD(u32, position_word, 0);   // x low, y high
    GUEST_ARRAY(s16, velocity, 4, 2);
    GUEST_FIELD(s16, heading, 12);        // 12-bit angle
    GUEST_FIELD(u16, countdown, 14);      // frames to the branch
    GUEST_FIELD(u16, flags, 16);          // discharge_node_bits::
    using guest_record::guest_record;
};

struct discharge_link : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, from, 0);
    GUEST_FIELD(u16, to, 2);
    using guest_record::guest_record;
};

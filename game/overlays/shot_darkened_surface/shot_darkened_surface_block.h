// `shot_darkened_surface_block`: the shot-darkened surface's private block
// (object +188). Its first three words are a node of the hit listener list.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/object_list_node.h"

namespace surface_state {
constexpr u32 fading = 0x1;    // some vertex level still moves toward its target
constexpr u32 activated = 0x2; // activated here: waiting for every vertex to be black
constexpr u32 finished = 0x4;  // faded out, the polygons switched off
}  // namespace surface_state

struct shot_darkened_surface_block : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_SUBRECORD(object_list_node, listener, 0);  // next, previous, the owning object
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, owner, 8);
    GUEST_FIELD(u32, zone_item, 12);       // the trigger zone (a type-4 level item), 0 none
    GUEST_FIELD(u32, polygons, 16);        // heap array of map_polygon addresses, 0 none
    GUEST_FIELD(u32, vertices, 20);        // heap array of surface_vertex_entry, ascending by index, 0 none
    GUEST_FIELD(u16, polygon_count, 24);
    GUEST_FIELD(u16, vertex_count, 26);
    GUEST_FIELD(u16, threshold, 28);       // dark vertices that activate the surface
    GUEST_FIELD(u32, state, 32);           // surface_state::
    using guest_record::guest_record;
};

// `surface_vertex_entry`: one distinct world-mesh vertex of a shot-darkened
// surface (6 bytes), with the colour it had and its levels (0 black, 255 as made).
#pragma once
#include "game/records/guest_record.h"

struct surface_vertex_entry : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(u16, vertex, 0);        // world-mesh vertex index
    GUEST_FIELD(u16, saved_colour, 2);  // the vertex's colour word at creation
    GUEST_FIELD(u8, target, 4);         // level the vertex fades toward
    GUEST_FIELD(u8, level, 5);          // current level
    using guest_record::guest_record;
};

inline surface_vertex_entry surface_vertex(guest_context& ctx, u32 entries, u32 i) {
    return surface_vertex_entry(ctx, entries + surface_vertex_entry::record_size * i);
}

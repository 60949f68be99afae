// `map_polygon`: a triangle (vertices 0, 1, 2) or a quad (triangles 0, 1, 2
// and 1, 3, 2; outline 0, 1, 3, 2) of the world mesh. Its front side is the
// side (v1 - v0) x (v2 - v0) points to.
#pragma once
#include "game/records/guest_record.h"

namespace polygon_bits {
constexpr u32 quad = 0x1;
constexpr u32 ceiling = 0x20;               // faces downward
constexpr u32 lowest_vertex_shift = 6;      // bits 6-7: slot of the smallest y
constexpr u32 highest_vertex_shift = 8;     // bits 8-9: slot of the largest y
constexpr u32 no_collision = 0x3000;
constexpr u32 surface_kind_shift = 20;      // bits 20-22
constexpr u32 back_faces = 0x10000000;      // in an include mask: test back sides
}  // namespace polygon_bits

struct map_polygon : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_ARRAY(u16, vertex, 0, 4);   // indices into the vertex array; 3 only for quads
    GUEST_FIELD(u16, texture, 8);
    GUEST_FIELD(u16, uv, 10);
    GUEST_FIELD(u32, flags, 12);
    using guest_record::guest_record;
    bool is_quad() const { return (flags() & polygon_bits::quad) != 0; }
    u32 corners() const { return is_quad() ? 4 : 3; }
    u32 lowest_slot() const { return (flags() >> polygon_bits::lowest_vertex_shift) & 3; }
    u32 highest_slot() const { return (flags() >> polygon_bits::highest_vertex_shift) & 3; }
};

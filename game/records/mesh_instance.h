// `mesh_instance`: a mesh placed in a render view (level code, effects, the
// laser sight), with its own vertex and primitive arrays.
#pragma once
#include "game/records/guest_record.h"

namespace mesh_bits {
constexpr u32 hidden = 0x1;
}

struct mesh_instance : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_FIELD(u32, flags, 12);
    GUEST_FIELD(u32, local_matrix, 20);     // gte_matrix: translation = offset from the parent
    GUEST_FIELD(u32, placement, 32);        // gte_matrix the mesh is drawn with
    GUEST_FIELD(u16, vertex_count, 40);
    GUEST_FIELD(u16, primitive_count, 42);
    GUEST_FIELD(u32, vertices, 44);         // mesh_vertex array
    GUEST_FIELD(u32, primitives, 48);       // mesh_primitive array
    GUEST_FIELD(s16, depth_bias, 68);       // added to the ordering-table depth
    GUEST_FIELD(s16, colour_offset, 72);    // added to the colour-table index
    using guest_record::guest_record;
};

// 8 bytes: a position and a spare halfword.
struct mesh_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);
    using guest_record::guest_record;
};

// 32 bytes: one primitive of a mesh.
struct mesh_primitive : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u8, kind, 0);
    GUEST_FIELD(u8, flags, 1);
    GUEST_FIELD(u16, colour_lookup, 2);
    GUEST_FIELD(u8, texture_page, 7);       // blending in bits 0x60
    GUEST_ARRAY(u16, vertex, 8, 4);
    GUEST_ARRAY(u16, colour_key, 16, 4);
    GUEST_ARRAY(u32, texture_word, 24, 2);
    using guest_record::guest_record;
};

// `mesh_instance`: a mesh placed in a render view (level code, effects and
// markers). The instance owns its vertex and primitive buffers.
#pragma once
#include "game/records/guest_record.h"

// Flags (+12).
namespace mesh_instance_bits {
constexpr u32 hidden = 0x1;
}

struct mesh_instance : guest_record {
    static constexpr u32 record_size = 92;
    GUEST_FIELD(u32, flags, 12);            // mesh_instance_bits::
    GUEST_FIELD(u32, local_matrix, 20);     // gte_matrix
    GUEST_FIELD(u32, view_item, 28);
    GUEST_FIELD(u32, placement, 32);        // gte_matrix in the world, or 0
    GUEST_FIELD(u16, vertex_capacity, 36);
    GUEST_FIELD(u16, primitive_capacity, 38);
    GUEST_FIELD(u16, vertex_count, 40);     // vertices filled so far
    GUEST_FIELD(u16, primitive_count, 42);  // primitives filled so far
    GUEST_FIELD(u32, vertices, 44);         // mesh_vertex array
    GUEST_FIELD(u32, primitives, 48);       // mesh_primitive array
    GUEST_FIELD(u32, colour_table, 52);     // u32 0x00BBGGRR per entry
    GUEST_FIELD(u32, pre_draw, 56);         // hook record the renderer asks first, or 0
    GUEST_FIELD(s16, depth_bias, 68);       // added to the ordering-table depth; negative is nearer
    GUEST_FIELD(s16, fade, 70);             // toward the view's far colour, 4096 = fully faded
    GUEST_FIELD(s16, colour_offset, 72);    // added to the colour-table index
    GUEST_FIELD(u8, draw_mode, 74);         // 3 full transform; 0, 1, 2 billboard about that axis
    GUEST_FIELD(u32, extra_area, 76);       // the extra bytes after the buffers (an effect's parameter record), or 0
    using guest_record::guest_record;
};

// One vertex of a mesh: x, y, z and a colour index or phase.
struct mesh_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);
    GUEST_FIELD(u16, colour_index, 6);
    GUEST_ARRAY(u16, halfword, 0, 4);  // the whole vertex as the game copies it
    using guest_record::guest_record;
};

// One primitive of a mesh.
namespace mesh_primitive_bits {
constexpr u8 four_corners = 0x4;    // kind (+0): the face has a fourth vertex
constexpr u8 blending_mask = 0x60;  // texture page byte (+7)
}

struct mesh_primitive : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u8, kind, 0);
    GUEST_FIELD(u8, prim_flags, 1);
    GUEST_FIELD(u16, colour_lookup, 2);
    GUEST_FIELD(u8, command, 6);       // GPU command code; bit 0x2 semi-transparent
    GUEST_FIELD(u8, page_byte, 7);
    GUEST_ARRAY(u16, vertex_index, 8, 4);
    GUEST_ARRAY(u16, colour_key, 16, 4);
    GUEST_ARRAY(u16, texture_pair, 24, 4);
    GUEST_FIELD(u16, vertex_base, 24);  // with bit 0x20 of +1: the vertex base from here on
    GUEST_FIELD(u32, texture_word_a, 24);
    GUEST_FIELD(u32, texture_word_b, 28);
    using guest_record::guest_record;
};

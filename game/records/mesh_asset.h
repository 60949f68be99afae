// `mesh_asset`: a loaded mesh (geometry and source faces) with the settings a
// mesh_descriptor would give; `mesh_geometry` and its `mesh_source_face`s.
// Converting an asset writes its primitive array, the vertices' fourth values
// and the faces' frame numbers for good.
#pragma once
#include "game/records/guest_record.h"

namespace mesh_asset_bits {
constexpr u32 depth_nearest = 0x4000;   // primitive flag 0x2
constexpr u32 depth_farthest = 0x8000;  // primitive flag 0x4
constexpr u32 converted = 0x10000;
}  // namespace mesh_asset_bits

struct mesh_asset : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, geometry, 0);           // mesh_geometry
    GUEST_FIELD(u32, primitives, 4);         // the asset's own 32-byte primitive array, or 0
    GUEST_FIELD(u32, prepare, 8);            // called with the asset before its first conversion, or 0
    GUEST_FIELD(s16, scale, 12);             // 4096 = 1.0: the instance matrix's diagonal
    GUEST_FIELD(u16, default_colour, 14);    // replaces a 0 colour index
    GUEST_FIELD(s16, blending, 16);          // negative opaque, else semi-transparent with mode & 3
    GUEST_FIELD(s16, default_frame, 18);     // for faces whose own frame is negative
    GUEST_FIELD(u16, extra_bytes, 20);       // descriptor +4
    GUEST_FIELD(u32, colour_keys, 24);       // descriptor +8
    GUEST_FIELD(u32, pre_draw, 28);          // descriptor +12
    GUEST_FIELD(s32, duration, 32);          // descriptor +16
    GUEST_FIELD(u32, flags, 36);             // descriptor +20, with mesh_asset_bits::
    GUEST_FIELD(u32, update, 40);            // descriptor +24
    GUEST_FIELD(u32, anim_descriptor, 44);   // descriptor +28
    using guest_record::guest_record;
};

struct mesh_geometry : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, vertex_count, 0);
    GUEST_FIELD(u16, face_count, 2);
    GUEST_FIELD(u32, vertices, 4);  // 8-byte mesh_vertex records
    GUEST_FIELD(u32, faces, 8);     // mesh_source_face records
    using guest_record::guest_record;
};

namespace mesh_source_face_bits {
constexpr u8 block_header = 0x1;  // primitive flag 0x20
constexpr u8 skip = 0x2;          // primitive flag 0x40
}  // namespace mesh_source_face_bits

struct mesh_source_face : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u8, kind, 0);                // 1 to 14: entry of the conversion table
    GUEST_FIELD(u8, face_flags, 1);          // mesh_source_face_bits::
    GUEST_ARRAY(u16, vertex_index, 4, 4);
    GUEST_FIELD(u32, vertex_words_a, 4);     // indices 0 and 1
    GUEST_FIELD(u32, vertex_words_b, 8);     // indices 2 and 3
    GUEST_FIELD(s32, frame, 12);             // texture frame, or sideways shift of frame-buffer kinds
    GUEST_FIELD(u32, uv_a, 16);              // u, v of vertices 0 and 1
    GUEST_FIELD(u32, uv_b, 20);              // u, v of vertices 2 and 3
    GUEST_ARRAY(u16, colour_index, 24, 4);   // 0 = the asset's default
    // As geometry builders write them: kind and flags as one word, and a
    // block header's vertex range (the first vertex and the one past its end).
    GUEST_FIELD(u32, head, 0);
    GUEST_FIELD(u16, block_first_vertex, 16);
    GUEST_FIELD(u16, block_end_vertex, 18);
    using guest_record::guest_record;
};

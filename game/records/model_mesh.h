// One mesh of a model part (28 bytes each, at model_part::meshes).
#pragma once
#include "game/records/guest_record.h"

struct model_mesh : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u8, mesh_flags, 0);         // bit 0: normals in bone space (lit with the bone's rotation)
    GUEST_FIELD(u16, entry_count, 4);       // work-buffer vectors the mesh needs
    GUEST_FIELD(u16, prim_block_count, 8);
    GUEST_FIELD(u16, bounds_count, 10);
    GUEST_FIELD(u32, vertices, 12);         // 8-byte vectors: s16 x, y, z and a spare halfword
    GUEST_FIELD(u32, normals, 16);          // a second array of 8-byte vectors
    GUEST_FIELD(u32, prim_blocks, 20);      // the primitive stream
    GUEST_FIELD(u32, bounds, 24);           // bounds_count 28-byte bounding volumes (collision faces)
    // The skin pass: vectors of `normals` with an s16 weight at +6 (0 bone A
    // .. 4096 bone B), in runs of equal weight; +6 the alternative count.
    GUEST_FIELD(u16, skin_count, 4);
    GUEST_FIELD(u16, alternative_skin_count, 6);
    using guest_record::guest_record;
    static constexpr u8 flag_lit = 0x1;          // the part's light matrix is built for it
    static constexpr u8 flag_hidden_blocks = 0x4;  // while hidden, blocks with block_when_hidden still draw
};

// `vertex_source_state` (0x80103114): the vertex sources of the part being
// drawn, published by model_draw for the vertex stage; and `vertex_group`,
// the record of a vertex-stage block (block type 0).
#pragma once
#include "game/records/guest_record.h"

struct vertex_source_state : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, work, 0);           // the part's work buffer
    GUEST_FIELD(u32, second, 4);         // the mesh's second array (normals)
    GUEST_FIELD(u32, first, 8);          // the mesh's vertex array
    GUEST_FIELD(u16, work_offset, 12);   // vectors into the work buffer (kinds 2 and 6)
    GUEST_FIELD(u16, morph_factor, 14);  // 0 none .. 4096 the target
    GUEST_FIELD(u32, morph_target, 16);  // vertex array of the target mesh
    using guest_record::guest_record;
};

struct vertex_group : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, kind, 0);
    GUEST_FIELD(u16, first, 2);  // first source vector
    GUEST_FIELD(u16, slot, 4);   // first screen_vertex_table entry
    GUEST_FIELD(u16, count, 6);
    using guest_record::guest_record;
    // Kinds: project from the mesh (morphing), the work buffer, the work
    // buffer past the offset, the second array; point the normal table at
    // the mesh or the work buffer, the work buffer, the work buffer past the
    // offset (then project on), the second array.
    enum : u16 { mesh = 0, work = 1, work_past = 2, second = 3, normals_mesh = 4, normals_work = 5,
                 normals_work_past = 6, normals_second = 7 };
};

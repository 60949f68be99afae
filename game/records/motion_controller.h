// Vertex motion controllers: the list node, its descriptor, the vertex set it
// moves and the parameter blocks of the two step routines.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/gte_matrix.h"

// One controller: a game-heap node of the circular controller list.
struct motion_controller : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, prev, 0);        // previous node, or the list head
    GUEST_FIELD(u32, next, 4);        // next node, or the list head
    GUEST_FIELD(u32, flags, 8);       // motion_controller_bits::
    GUEST_FIELD(u32, descriptor, 12); // controller_descriptor
    GUEST_FIELD(u32, params, 16);     // parameter block of the step routine
    GUEST_FIELD(u32, vertices, 20);   // controller_vertex_set
    using guest_record::guest_record;
};
namespace motion_controller_bits {
constexpr u32 active = 0x1;  // the step routine runs every frame
constexpr u32 remove = 0x2;  // the pass removes the node this frame
}

struct controller_descriptor : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, step, 32);  // routine address, 0 none
    GUEST_FIELD(u32, exit, 36);  // routine address, 0 none
    using guest_record::guest_record;
};

// The vertices one controller moves: a count and the entries after it.
struct controller_vertex_set : guest_record {
    static constexpr u32 record_size = 12;
    static constexpr u32 entries_offset = 12;
    GUEST_FIELD(s32, count, 8);
    using guest_record::guest_record;
    u32 entry(u32 i, u32 size) const { return at + entries_offset + i * size; }
};

// An entry of the eased translation.
struct ease_entry : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, vertex, 0);       // s16 x, y, z
    GUEST_ARRAY(u16, base, 8, 3);
    GUEST_ARRAY(s32, offset, 16, 3);   // accumulated, 16.16
    using guest_record::guest_record;
};

// An entry of the matrix transform.
struct matrix_entry : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, vertex, 0);       // s16 x, y, z and a fourth halfword
    GUEST_FIELD(u32, saved_xy, 8);
    GUEST_FIELD(u16, saved_z, 12);
    GUEST_FIELD(u16, saved_w, 14);
    GUEST_ARRAY(s16, local, 16, 3);    // the transform's input
    using guest_record::guest_record;
};

struct ease_params : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_ARRAY(s32, distance, 0, 3);
    GUEST_FIELD(s32, steps, 16);   // n
    GUEST_FIELD(s32, mode, 20);    // ease_curve_step's mode
    GUEST_FIELD(s32, step, 24);    // t
    using guest_record::guest_record;
};

struct matrix_params : guest_record {
    static constexpr u32 record_size = 80;
    GUEST_FIELD(u8, flags, 0);            // matrix_params_bits::
    GUEST_FIELD(u32, driver, 4);          // gte_matrix M
    GUEST_FIELD(u32, attached, 8);        // transform record R: a gte_matrix at +4
    GUEST_FIELD(u16, attached_word, 12);  // written into R +22
    GUEST_ARRAY(u32, saved_rotation_words, 16, 4);
    GUEST_FIELD(u16, saved_rotation_last, 32);
    GUEST_ARRAY(s16, saved_rotation, 16, 9);
    GUEST_ARRAY(s32, saved_translation, 36, 3);
    GUEST_SUBRECORD(gte_matrix, local, 48);  // L
    using guest_record::guest_record;
};
namespace matrix_params_bits {
constexpr u8 drive_attached = 0x2;
constexpr u8 restore_vertices = 0x4;
}
// The matrix of an attached transform record sits at +4.
constexpr u32 attached_matrix_offset = 4;

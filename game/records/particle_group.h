// `particle_group`: one heap block holding a fixed number of particles of one
// particle_type, a node of draw list 4 with one item in the world render view;
// the `particle_template` it is made from, the `particle_type` that gives its
// routines and sizes, and its `particle_view_item`.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/handle_slot.h"

namespace particle_group_bits {
constexpr u32 hidden = 0x1;
constexpr u32 ending = 0x2;
constexpr u32 started = 0x4;
constexpr u32 skip_draw = 0x8;        // once: set by the depth cull, cleared by the draw handler
constexpr u32 copy_placement = 0x10;  // creation: copy the caller's placement matrix
constexpr u32 copy_params = 0x20;     // creation: own copy of the parameter block
constexpr u32 depth_cull = 0x40;
constexpr u32 skip_update = 0x80;     // once: the per-frame function is not called
constexpr u32 runs_in_hold = 0x200;   // keeps running while the game-flow hold word is set
}  // namespace particle_group_bits

struct particle_template : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, type, 0);        // particle_type
    GUEST_FIELD(u32, params, 4);      // parameter block of the type
    GUEST_FIELD(u8, capacity, 8);
    GUEST_FIELD(u8, delay, 9);        // start delay in frames
    GUEST_FIELD(u16, life, 10);       // frames; 0xffff endless
    GUEST_FIELD(u32, flags, 12);      // first group flags
    using guest_record::guest_record;
};

struct particle_type : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, element_size, 0);
    GUEST_FIELD(u32, params_size, 4);
    GUEST_FIELD(u32, state_size, 8);
    GUEST_FIELD(u32, init, 12);       // a0 = group, or 0
    GUEST_FIELD(u32, per_frame, 16);  // a0 = group, or 0
    GUEST_FIELD(u32, draw, 20);       // a0 = group, a1 = render view, or 0
    using guest_record::guest_record;
};

struct particle_group : guest_record {
    static constexpr u32 record_size = 100;  // the header; the areas follow
    GUEST_FIELD(u32, node_next, 0);
    GUEST_FIELD(u32, node_prev, 4);
    GUEST_FIELD(u32, list_id, 8);
    GUEST_FIELD(u32, flags, 12);          // particle_group_bits:: and the type's own
    GUEST_FIELD(u32, item_count, 16);
    GUEST_FIELD(u32, placement, 20);      // gte_matrix placing the group in the world
    GUEST_FIELD(u32, handlers, 24);
    GUEST_FIELD(u32, owner, 28);          // the owner object, or its emitter point, as the owner sets it
    GUEST_FIELD(u32, view_item, 32);      // particle_view_item, 0 once destroyed
    GUEST_SUBRECORD(handle_slot, view_item_slot, 32);  // the same word, as view_item_destroy takes it
    GUEST_FIELD(u32, local_matrix, 36);   // points to +52
    GUEST_FIELD(u32, elements, 40);
    GUEST_FIELD(u32, state, 44);
    GUEST_FIELD(u32, params, 48);
    static constexpr u32 local_matrix_offset = 52;  // gte_matrix: rotation +52, translation +72
    GUEST_FIELD(u8, capacity, 84);
    GUEST_FIELD(u8, delay, 85);           // start delay still to run
    GUEST_FIELD(s16, life, 86);           // -1 endless or run out
    GUEST_FIELD(u32, init, 88);
    GUEST_FIELD(u32, per_frame, 92);
    GUEST_FIELD(u32, draw, 96);
    using guest_record::guest_record;
};

namespace particle_view_item_bits {
constexpr u32 not_drawn = 0x2;  // in the argument (+12)
}

struct particle_view_item : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, owner, 8);      // particle_group
    GUEST_FIELD(u32, argument, 12);
    using guest_record::guest_record;
};

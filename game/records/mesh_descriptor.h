// `mesh_descriptor`: what a mesh instance is made from (game data, or a
// builder's record filled just before the instance is made), and the
// animation descriptor it may name.
#pragma once
#include "game/records/guest_record.h"

struct mesh_descriptor : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u16, vertex_capacity, 0);
    GUEST_FIELD(u16, primitive_capacity, 2);
    GUEST_FIELD(u16, extra_bytes, 4);      // bytes the owner wants at the end of the block, 0 none
    GUEST_FIELD(u32, colour_keys, 8);      // colour_keys list; 0 takes the default list (and is replaced by it)
    GUEST_FIELD(u32, pre_draw, 12);        // pre-draw hook record or 0
    GUEST_FIELD(s32, duration, 16);        // frames; negative: endless
    GUEST_FIELD(u32, flags, 20);           // the instance's first flags (mesh_instance_bits::)
    GUEST_FIELD(u32, update, 24);          // update function (guest address) or 0
    GUEST_FIELD(u32, anim_descriptor, 28); // mesh_anim_descriptor or 0
    using guest_record::guest_record;
};

// Read only by mesh_instance_create, which copies it into the mesh_anim_block;
// the update function that reads the block gives the values their meaning.
struct mesh_anim_descriptor : guest_record {
    static constexpr u32 record_size = 34;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, spin_xy, 4);          // spin speeds about x and y, one word
    GUEST_FIELD(s16, spin_z, 8);
    GUEST_FIELD(u32, frame_sequence, 12);  // s16 texture-frame numbers ended by -1, or 0
    GUEST_FIELD(s16, colour_step, 16);
    GUEST_FIELD(s16, colour_first, 18);    // negative: counted back from the colour table's end
    GUEST_FIELD(s16, colour_second, 20);
    GUEST_FIELD(s16, fog_step, 22);
    GUEST_FIELD(s16, fog_first, 24);
    GUEST_FIELD(s16, fog_second, 26);
    GUEST_FIELD(s16, scale_step, 28);
    GUEST_FIELD(s16, scale_first, 30);
    GUEST_FIELD(s16, scale_second, 32);
    using guest_record::guest_record;
};

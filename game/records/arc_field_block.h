// `arc_field_block`: the private block (object +188) of one of level 6d's
// arc fields: its two meshes (the shimmering body and the arcs), the arcs'
// spin, its own collision body over one shape, and the shimmer rates and
// arc timers of its animation.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/guest_record.h"

struct arc_field_block : guest_record {
    static constexpr u32 record_size = 284;
    static constexpr u32 body_vertices = 33, arcs = 3;
    GUEST_FIELD(u32, body_mesh, 0);         // mesh instance, 33 shimmering vertices
    GUEST_FIELD(u32, arcs_mesh, 4);         // mesh instance, 15 vertices per arc
    GUEST_FIELD(s32, spin, 8);              // 12-bit angle of the arcs about z
    GUEST_SUBRECORD(collision_body, body, 12);
    GUEST_SUBRECORD(collision_prim, prim, 88);
    GUEST_SUBRECORD(collision_shape, shape, 212);
    GUEST_ARRAY(s8, shimmer_rate, 240, 33);  // -3..3
    GUEST_ARRAY(s8, arc_frames, 276, 3);     // frames left; negative: draw anew
    GUEST_ARRAY(s8, arc_start, 279, 3);      // the frame count the arc started with
    using guest_record::guest_record;
};

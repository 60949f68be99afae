// `beam_curtain_block`: the private block (object +188) of level 2c's beam
// barrier: ten beam meshes that hang from points of the object's model to the
// floor, each with a box shape and a collision primitive of the object's own
// collision body, and the hum's sound handle. (Level 3e's beam barrier is
// another class; its block is `beam_barrier_block`.)
#pragma once
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct beam_curtain_block : guest_record {
    static constexpr u32 beams = 10;
    static constexpr u32 shapes_offset = 40, prims_offset = 320, body_offset = 1560;
    static constexpr u32 prim_size = 124;
    static constexpr u32 record_size = 1640;
    GUEST_ARRAY(u32, beam, 0, beams);  // mesh_instance of beam i, 0 none
    GUEST_SUBRECORD(collision_body, body, body_offset);
    GUEST_HELD_SOUND(hum, 1636);            // sound handle (owner word), -1 none
    using guest_record::guest_record;
    collision_shape shape(u32 i) const { return collision_shape(*ctx, at + shapes_offset + collision_shape::record_size * i); }
    collision_prim prim(u32 i) const { return collision_prim(*ctx, at + prims_offset + prim_size * i); }
};
static_assert(collision_shape::record_size == 28);

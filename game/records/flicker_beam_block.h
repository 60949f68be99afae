// `flicker_beam_block`: the private block of level 4c's flicker beam: its
// wander values and row offsets, the switch timer, its mesh and hum, and the
// collision body with its one primitive and shape record that the block
// carries itself.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct flicker_beam_block : guest_record {
    static constexpr u32 record_size = 260;
    // 0, 1: the wander values A and B (0..4095); 2..10: the row offsets
    // (-100..100). Bit 0 of entry 10 is also the beam's on mark.
    GUEST_ARRAY(s16, wander, 0, 11);
    GUEST_FIELD(s16, on_mark, 20);
    GUEST_FIELD(u16, timer, 22);        // frames left until the next switch
    GUEST_FIELD(u32, mesh, 24);         // mesh_instance, 0 none
    GUEST_HELD_SOUND(sound, 28);        // hum handle, -1 none
    GUEST_SUBRECORD(collision_body, body, 32);
    // The primitive's transform (+4) is also the body's +80: the object's placement.
    GUEST_SUBRECORD(collision_prim, prim, 108);
    GUEST_SUBRECORD(collision_shape, shape, 232);
    using guest_record::guest_record;
};
static_assert(collision_body::record_size == 76 && collision_prim::record_size == 124 &&
              collision_shape::record_size == 28);

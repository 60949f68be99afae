// The extra overlay's attached hit target: its private block (object +188),
// with the parent it reports to, its particle group and the one-primitive
// collision body it builds for itself.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/guest_record.h"

struct attached_target_block : guest_record {
    static constexpr u32 record_size = 236;
    GUEST_FIELD(u32, parent, 0);  // game_object, 0 none
    GUEST_FIELD(u32, group, 4);   // particle_group, 0 none
    GUEST_SUBRECORD(collision_shape, shape, 8);
    GUEST_SUBRECORD(collision_prim, prim, 36);
    GUEST_SUBRECORD(collision_body, body, 160);
    using guest_record::guest_record;
};

// `homing_projectile_block`: the private block (object +188) of one of level
// 6d's homing projectiles: its state, tumble, trail and head meshes,
// velocity, and its own collision body with one primitive over one sphere.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/collision_shape.h"
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

namespace homing_bits {
constexpr u32 launch_request = 0x1, flying = 0x2, ended = 0x4;
}

struct homing_projectile_block : guest_record {
    static constexpr u32 record_size = 272;
    GUEST_FIELD(u32, state, 0);               // homing_bits::
    GUEST_ARRAY(s16, tumble_angle, 4, 3);     // x, y, z, 12-bit
    GUEST_SUBRECORD(short_vector, tumble, 4);  // the same angles as one vector
    GUEST_ARRAY(s16, tumble_rate, 12, 3);     // within +-455
    GUEST_FIELD(u32, trail, 20);              // mesh instance, 16 vertices
    GUEST_FIELD(u32, head, 24);               // mesh instance
    GUEST_ARRAY(s32, velocity, 28, 3);        // world units x 4096 per frame
    GUEST_SUBRECORD(collision_body, body, 44);
    GUEST_SUBRECORD(collision_prim, prim, 120);
    GUEST_SUBRECORD(collision_shape, shape, 244);
    using guest_record::guest_record;
};

// What level 3a's classes share: a collision primitive by index and a local
// position block for object_set_position.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/long_vector.h"
#include "runtime/core/guest_function.h"

namespace level_3a {

inline collision_prim body_prim(const collision_body& body, u32 i) {
    return collision_prim(*body.ctx, body.prims() + collision_prim::record_size * i);
}

// A position block on the guest stack.
// A position block of the image: a point and a fourth word, copied into a
// place_frame before use.
struct place_block : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_SUBRECORD(long_vector, place, 0);
    GUEST_FIELD(u32, fourth, 12);
    using guest_record::guest_record;
};

struct place_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_SUBRECORD(long_vector, place, 16);
    GUEST_FIELD(u32, fourth, 28);
    using guest_record::guest_record;
};

}  // namespace level_3a

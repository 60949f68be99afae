// `armed_char_shot_block`: the animation block of the armed character's
// projectile (its mesh instance's +76): flight, then where it stuck.
#pragma once
#include "game/records/guest_record.h"

namespace armed_shot_modes {
constexpr s32 flying = 0, in_world = 1, on_object = 2;
}

struct armed_char_shot_block : guest_record {
    static constexpr u32 record_size = 120;
    GUEST_ARRAY(s16, velocity, 0, 3);
    GUEST_ARRAY(s16, spin, 8, 3);         // flying: angles; stuck: size factors, 4096 = 1.0
    GUEST_ARRAY(s16, wobble, 16, 3);      // 12-bit phases
    GUEST_FIELD(s16, size, 24);
    GUEST_FIELD(s16, slide_step, 26);     // on an object
    GUEST_FIELD(s32, mode, 28);           // armed_shot_modes::
    GUEST_FIELD(u32, owner, 32);          // the firing object
    GUEST_ARRAY(s16, impact_rotation, 36, 9);   // the projectile's, row by row
    GUEST_ARRAY(s16, prim_transpose, 68, 9);    // the hit primitive's at impact, transposed
    GUEST_FIELD(s32, stretch, 100);       // on an object, 4096 = 1.0
    GUEST_ARRAY(s16, local_point, 104, 3);  // the impact in the primitive's frame
    GUEST_FIELD(u32, prim_matrix, 112);   // gte_matrix of the hit primitive
    GUEST_FIELD(s32, slides, 116);        // 1 on a steep surface
    using guest_record::guest_record;
};

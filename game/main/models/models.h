// Collision sweeps, animation math and model renderers.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// a0 start, a1 end, a2 options, a3 include, sp+16 exclude, sp+20 object left out,
// sp+24 collision_result -> 1 hit
GUEST_IMPORT(0x800bb37c, ray_cast_objects, 7);
GUEST_IMPORT(0x800b9ff4, object_collide_with_objects, 2);  // a0 object, a1 s16 push-out out -> 1 move by it
GUEST_IMPORT(0x800aa2ec, table_register_by_id, 2);  // a0 table, a1 record: table[record +0] = record

GUEST_IMPORT(0x800bbe78, model_animate_parts, 1);          // a0 skeleton record

// Quaternions: four s16, the scalar part first, 4096 = 1.0.
GUEST_IMPORT(0x800a3288, quaternion_from_angles, 2);  // a0 three s16 angles, a1 out quaternion
GUEST_IMPORT(0x800bbb9c, quaternion_slerp, 4);        // a0 from, a1 to, a2 out, a3 factor 0..4096
GUEST_IMPORT(0x800bba8c, quaternion_to_matrix, 2);    // a0 quaternion, a1 out matrix (3 x 3)

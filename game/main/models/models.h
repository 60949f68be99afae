// Collision sweeps, animation math and model renderers.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// 1 on a hit, with the collision_result at `result` filled in.
GUEST_IMPORT(0x800bb37c, ray_cast_objects,
             (u32 start, u32 end, u32 options, u32 include, u32 exclude, u32 left_out, u32 result) -> u32);
GUEST_IMPORT(0x800b9ff4, object_collide_with_objects, (u32 object, u32 push_out) -> u32);  // push-out: three s16 out; 1: move by it
GUEST_IMPORT(0x800aa2ec, table_register_by_id, (u32 table, u32 record) -> void);  // table[record +0] = record

GUEST_IMPORT(0x800bbe78, model_animate_parts, (u32 skeleton) -> void);  // skeleton record

// Quaternions: four s16, the scalar part first, 4096 = 1.0.
GUEST_IMPORT(0x800a3288, quaternion_from_angles, (u32 angles, u32 out) -> void);  // three s16 angles
GUEST_IMPORT(0x800bbb9c, quaternion_slerp, (u32 from, u32 to, u32 out, u32 factor) -> void);  // factor 0..4096
GUEST_IMPORT(0x800bba8c, quaternion_to_matrix, (u32 quaternion, u32 out) -> void);  // out: the 3 x 3 of a gte_matrix

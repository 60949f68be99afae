// Collision sweeps, animation math and model renderers.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// a0 start, a1 end, a2 options, a3 include, sp+16 exclude, sp+20 object left out,
// sp+24 collision_result -> 1 hit
GUEST_IMPORT(0x800bb37c, ray_cast_objects, 7);
GUEST_IMPORT(0x800b9ff4, object_collide_with_objects, 2);  // a0 object, a1 s16 push-out out -> 1 move by it
GUEST_IMPORT(0x800aa2ec, table_register_by_id, 2);  // a0 table, a1 record: table[record +0] = record

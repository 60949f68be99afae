// World renderer and shot mechanics.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80069fc4, floor_under_point_find, 2);  // a0 object or 0, a1 s32 point or 0 -> floor record or 0
GUEST_IMPORT(0x8006a108, object_ground_follow, 4);    // a0 object, a1 s32 position in/out, a2 s16 start, a3 velocity -> contact bits

// Contact bits of object_ground_follow.
namespace ground_contact {
constexpr u32 resolved = 0x1, standing = 0x2, none = 0x4, footing_left = 0x8, spared = 0x10,
              footing_left_b = 0x20, hazard = 0x40, lethal = 0x80;
}
GUEST_IMPORT(0x8006be14, status_flags_init, 0);

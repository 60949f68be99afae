// World renderer and shot mechanics.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80069fc4, floor_under_point_find, 2);  // a0 object, a1 0 -> ground record or 0
GUEST_IMPORT(0x8006be14, status_flags_init, 0);

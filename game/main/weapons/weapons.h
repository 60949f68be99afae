// Weapons, projectiles and trigger zones.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8007df7c, level_effects_install, 0);
GUEST_IMPORT(0x8007e180, level_effects_shutdown, 0);
GUEST_IMPORT(0x8007e1cc, level_effects_draw, 0);

// Weapons, projectiles and trigger zones.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/zone.h"
#include "game/main/world/world.h"  // the trigger zones and level effects
#include "runtime/core/guest_function.h"

// The player-state effect.
GUEST_IMPORT(0x8007ca50, player_effect_hud_refresh, () -> void);
GUEST_IMPORT(0x8007cb44, player_effect_object_spawn, (u32 player) -> void);

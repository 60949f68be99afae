// Weapons, projectiles and trigger zones.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8007de40, zone_portal_find, 1);     // a0 area -> a zone leading into it
GUEST_IMPORT(0x8007df7c, level_effects_install, 0);
GUEST_IMPORT(0x8007e180, level_effects_shutdown, 0);
GUEST_IMPORT(0x8007e1cc, level_effects_draw, 0);

// Trigger zones of the current area.
GUEST_IMPORT(0x8007d5f4, zones_find_at_point, 5);  // a0 s32 point, a1 flag mask, a2 out list, a3 capacity,
                                                   // sp+16 1: also zones with flag 0x200 -> count
GUEST_IMPORT(0x8007d898, zone_contains_point, 2);  // a0 s32 point, a1 zone -> 1 inside
GUEST_IMPORT(0x8007db28, zone_find_by_id, 3);      // a0 id (low 11 bits), a1 group 1..5, a2 index -> zone or 0

// The player-state effect.
GUEST_IMPORT(0x8007ca50, player_effect_hud_refresh, 0);
GUEST_IMPORT(0x8007cb44, player_effect_object_spawn, 1);  // a0 player
GUEST_IMPORT(0x8007dc6c, zone_bounds_compute, 3);  // a0 zone, a1 minimum, a2 maximum (3 s32 each)

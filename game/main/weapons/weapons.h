// Weapons, projectiles and trigger zones.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/zone.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8007de40, zone_portal_find, (u32 area) -> u32);  // a zone leading into the area, or 0
GUEST_IMPORT(0x8007df7c, level_effects_install, () -> void);
GUEST_IMPORT(0x8007e180, level_effects_shutdown, () -> void);
GUEST_IMPORT(0x8007e1cc, level_effects_draw, () -> void);

// Trigger zones of the current area.
// point: three s32; with_flag_200 1 also takes zones with flag 0x200; -> the
// count written, smallest zone first.
GUEST_IMPORT(0x8007d5f4, zones_find_at_point,
             (u32 point, u32 flag_mask, u32 out_list, u32 capacity, u32 with_flag_200) -> u32);
GUEST_IMPORT(0x8007d898, zone_contains_point, (u32 point, zone target) -> u32);  // point: three s32; 1 inside
// id: its low 11 bits; group 1..5; returns the zone or 0.
GUEST_IMPORT(0x8007db28, zone_find_by_id, (u32 id, u32 group, u32 index) -> u32);

// The player-state effect.
GUEST_IMPORT(0x8007ca50, player_effect_hud_refresh, () -> void);
GUEST_IMPORT(0x8007cb44, player_effect_object_spawn, (u32 player) -> void);
// minimum, maximum: three s32 each, written.
GUEST_IMPORT(0x8007dc6c, zone_bounds_compute, (zone target, u32 minimum, u32 maximum) -> void);

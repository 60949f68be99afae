// The player's aura and pulse: the animation routines their mesh instances
// run every frame and the conversion routines of the pulse's mesh asset.
// player_effect_hud_refresh and player_effect_object_spawn, which the
// character controller calls, are declared in weapons.h.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8007ccdc, player_effect_aura_animate, (mesh_instance aura) -> void);
GUEST_DECLARE(0x8007cfa4, player_effect_pulse_animate, (mesh_instance pulse) -> void);
GUEST_DECLARE(0x8007d3ac, player_effect_prims_convert, (mesh_asset asset) -> void);
GUEST_DECLARE(0x8007d3dc, player_effect_vertex_phases, (mesh_asset asset) -> void);

GUEST_GP_GLOBAL(s32, pulse_serial, 1936, 0x800f03a0);  // pulses released so far

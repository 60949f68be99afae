// Controller vibration: effects queued in ten slots, scaled by their distance
// from the player, mixed every frame into the controller's two actuator bytes.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/rumble_effect.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800446f0, rumble_start, (u32 effect, u32 position) -> void);  // effect number | 0x40 not positional; three s32 or 0
GUEST_DECLARE(0x800444a8, rumble_update, () -> void);
GUEST_DECLARE(0x80044424, rumble_stop_all, (u32 clear) -> void);  // clear 1 empties the slots; the motors stop in any case

// Effect n at entry n - 1: room for 54 before the default animation record at
// 0x800cb8b8 (the effect number is not checked).
GUEST_GLOBAL_ARRAY(rumble_effect, rumble_effect_table, 0x800cb770, 54);
GUEST_GLOBAL_ARRAY(rumble_slot, rumble_slots, 0x800f0db8, 10);
constexpr u32 rumble_slot_count = 10;
constexpr u32 rumble_not_positional = 0x40;
constexpr u32 rumble_effect_bits = 0x3f;

// Progress flags that discard queued effects: menus, a dead character, locked fades.
constexpr u32 rumble_discard_progress = 0x002 | 0x004 | 0x020 | 0x040 | 0x400;

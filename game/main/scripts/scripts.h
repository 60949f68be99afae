// Font text, level scripts and pickups.
#pragma once
#include "game/main/text/text.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80090e6c, level_scripts_init, () -> void);
GUEST_IMPORT(0x80090f6c, level_scripts_shutdown, () -> void);
GUEST_IMPORT(0x80090fb8, level_scripts_update, () -> void);
GUEST_IMPORT(0x80096bfc, random_drift_init, () -> void);
GUEST_IMPORT(0x80096cc8, random_drift_update, () -> void);
GUEST_IMPORT(0x80099804, pickup_apply, (u32 pickup) -> void);  // pickup number
GUEST_IMPORT(0x80099b74, pickup_class_substitute, (u32 item_kind) -> u32);  // the kind to create
GUEST_IMPORT(0x80099df0, object_loot_drop, (u32 object) -> void);  // its drop, once
// Returns a status record whose +8 is the group's linked member.
// The group_status filled in: the caller's (status), or the shared one when status is 0.
GUEST_IMPORT(0x80097624, entity_group_status, (u32 mode, u32 group, u32 status) -> u32);
GUEST_IMPORT(0x800983d8, state_flags_command_ext, (u32 record, u32 object, u32 command, u32 zero) -> void);

// Font text used by captions and the HUD: game/main/text/text.h.
// Text layout records of the executable for the three button legend rows of menus and prompts.
constexpr u32 legend_layouts[3] = {0x800d0a6c, 0x800d0a8c, 0x800d0aac};

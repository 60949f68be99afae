// Font text, level scripts and pickups.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80090e6c, level_scripts_init, 0);
GUEST_IMPORT(0x80090f6c, level_scripts_shutdown, 0);
GUEST_IMPORT(0x80090fb8, level_scripts_update, 0);
GUEST_IMPORT(0x80096bfc, random_drift_init, 0);
GUEST_IMPORT(0x80096cc8, random_drift_update, 0);
GUEST_IMPORT(0x80099804, pickup_apply, 1);             // a0 pickup number
GUEST_IMPORT(0x80099b74, pickup_class_substitute, 1);  // a0 item kind -> the kind to create
GUEST_IMPORT(0x80099df0, object_loot_drop, 1);         // a0 object: its drop, once
GUEST_IMPORT(0x80097624, entity_group_status, 3);      // a0 kind, a1 group, a2 0 -> status record (+8 linked member)
GUEST_IMPORT(0x800983d8, state_flags_command_ext, 4);  // a0 record, a1 object, a2 command, a3 0

// Font text used by captions.
GUEST_IMPORT(0x8009337c, font_text_mesh_free, 1);       // a0 text mesh
GUEST_IMPORT(0x80093460, font_text_mesh_create_id, 3);  // a0 font, a1 text id, a2 0 -> text mesh
GUEST_IMPORT(0x80093780, font_text_draw_id, 7);         // a0 font, a1 text id, a2 0, a3 layer, 2, mesh, 0
// Text layout records of the executable for the three button legend rows of menus and prompts.
constexpr u32 legend_layouts[3] = {0x800d0a6c, 0x800d0a8c, 0x800d0aac};
GUEST_IMPORT(0x8009387c, font_text_draw_plain_id, 6);   // a0 font, a1 text id, a2 0, a3 layer, 2, 0

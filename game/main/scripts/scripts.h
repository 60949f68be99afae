// Font text, level scripts and pickups.
#pragma once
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

// Font text used by captions and the HUD.
// The address of a text pointer: the number there (decimal with an optional
// minus, or hexadecimal after x); the pointer moves past it.
GUEST_IMPORT(0x80091400, parse_number, (u32 text_pointer) -> s32);
GUEST_IMPORT(0x8009359c, font_text_draw,
             (u32 font, u32 string, u32 fade, u32 layer, u32 order_index, u32 text_mesh, u32 arguments) -> void);
// Sets the layout state up from a font descriptor; fade 0 full colour .. 4096 faded.
GUEST_IMPORT(0x800921a8, text_layout_begin, (u32 state, u32 font, u32 fade) -> void);
GUEST_IMPORT(0x80092a10, text_layout_string_id, (u32 state, u32 text_id, u32 arguments) -> u32);  // 1: all laid out
GUEST_IMPORT(0x80093004, font_text_mesh_build, (u32 state) -> u32);  // the laid-out text, or 0
GUEST_IMPORT(0x8009337c, font_text_mesh_free, (u32 text_mesh) -> void);
GUEST_IMPORT(0x80093460, font_text_mesh_create_id, (u32 font, u32 text_id, u32 zero) -> u32);  // a text mesh
GUEST_IMPORT(0x80093780, font_text_draw_id,
             (u32 font, u32 text_id, u32 fade, u32 layer, u32 order_index, u32 text_mesh, u32 arguments) -> void);
// Text layout records of the executable for the three button legend rows of menus and prompts.
constexpr u32 legend_layouts[3] = {0x800d0a6c, 0x800d0a8c, 0x800d0aac};
GUEST_IMPORT(0x8009387c, font_text_draw_plain_id,
             (u32 font, u32 text_id, u32 zero, u32 layer, u32 order_index, u32 arguments) -> void);
// Lays a string out (formatting codes read argument k at +4k of the list).
GUEST_IMPORT(0x80092a48, text_layout_string, (u32 state, u32 string, u32 arguments) -> u32);
// Links the built text of a layout state into an ordering-table entry of a layer.
GUEST_IMPORT(0x80092360, font_text_mesh_place, (u32 state, u32 layer, u32 order_index) -> void);
// A string without formatting codes; fade 0 full colour .. 4096 faded.
GUEST_IMPORT(0x80093698, font_text_draw_plain,
             (u32 font, u32 string, u32 fade, u32 layer, u32 order_index, u32 text_mesh) -> void);
GUEST_IMPORT(0x8009359c, font_text_draw,
             (u32 font, u32 string, u32 fade, u32 layer, u32 order_index, u32 text_mesh, u32 arguments) -> void);

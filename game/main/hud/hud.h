// HUD, inventory and screen overlays.
#pragma once
#include "game/records/item_definition.h"
#include "game/records/guest_global.h"
#include "game/records/help_hint.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8003baa0, help_state_save, (u32 block) -> void);  // the 276-byte "HELP" block
GUEST_IMPORT(0x8003bb34, help_state_load, (u32 block) -> void);

GUEST_IMPORT(0x80010000, ambient_sounds_init, (u32 placements) -> void);  // the placement list
GUEST_IMPORT(0x80010128, ambient_sounds_shutdown, () -> void);
GUEST_IMPORT(0x800101c4, ambient_sounds_update, () -> void);
GUEST_IMPORT(0x8001068c, loading_screen_begin, (u32 mode) -> void);  // the game passes 1
GUEST_IMPORT(0x800107fc, loading_screen_load, (u32 entry) -> void);  // an archive entry
GUEST_IMPORT(0x80010968, loading_screen_finish, (u32 mode) -> void);  // the game passes 0
GUEST_IMPORT(0x8003a2b8, overlay_scripts_init, () -> void);
GUEST_IMPORT(0x8003a324, overlay_script_start, (u32 script, u32 view, u32 ot_entry) -> u32);  // view: a render view -> node or 0
GUEST_IMPORT(0x8003b5f8, list_node_unlink_free, (u32 node) -> void);  // a node of a circular {next, prev} list
GUEST_IMPORT(0x8003a2cc, overlay_scripts_clear, () -> void);
GUEST_IMPORT(0x8003a478, overlay_scripts_draw, () -> void);
GUEST_IMPORT(0x8003b828, help_hints_reset, () -> void);
GUEST_IMPORT(0x8003bbac, hud_load, () -> void);
GUEST_IMPORT(0x8003bbb4, hud_init, () -> void);
GUEST_IMPORT(0x8003bd18, hud_shutdown, () -> void);
GUEST_IMPORT(0x8003bdfc, hud_draw, () -> void);
GUEST_IMPORT(0x8003dd50, message_queue_push, (s16 text, s16 parameter, u32 argument) -> void);
GUEST_IMPORT(0x800478dc, item_query, (u32 item) -> s32);  // -1 not owned, 0 empty, 1 available
GUEST_IMPORT(0x80047bbc, ammo_counter_ptr, (u32 item, u32 which) -> u32);  // which 0: ammunition, 1: loaded shots -> u16 address
GUEST_IMPORT(0x800475c8, items_reset, () -> void);  // every item to its initial count
GUEST_IMPORT(0x80047644, inventory_init, () -> void);
GUEST_IMPORT(0x80047694, items_level_end, () -> void);
GUEST_IMPORT(0x80047700, inventory_shutdown, () -> void);
GUEST_IMPORT(0x80047c5c, inventory_screen_open, () -> void);
GUEST_IMPORT(0x8003c048, hud_element_open, (s16 element) -> void);  // 0..15
GUEST_IMPORT(0x80047728, item_add, (u32 item, s32 count) -> void);
GUEST_IMPORT(0x8003de7c, message_prompt_set, (s16 text, s16 parameter, u32 argument) -> void);  // shown for one frame
GUEST_IMPORT(0x80047e68, inventory_screen_close, () -> void);
GUEST_IMPORT(0x80048288, inventory_screen_update, () -> void);

GUEST_GLOBAL_ARRAY(item_definition, item_definitions, 0x800cd70c, 32);
// The item states of the weapon_inventory record (+36 + 4n), as the HUD and
// the inventory read them.
GUEST_GLOBAL_ARRAY(item_state, item_states, 0x800f38f8, 32);
GUEST_GP_GLOBAL(s16, message_list_latest, 14056, 0x800f32f8);  // a field of the on-screen message list
GUEST_GLOBAL_ARRAY(help_hint, help_hint_table, 0x800cc528, 16);
constexpr u32 help_hint_count = 16;

// Cutscene neighbours.
GUEST_IMPORT(0x80047588, status_text_draw, () -> void);  // the skip prompt
GUEST_GP_GLOBAL(u32, hud_flags, 2560, 0x800f0610);
constexpr u32 hud_cutscene = 0x100;  // the HUD hides while a cutscene runs

// HUD services used by the player and its weapons.
GUEST_IMPORT(0x80040f98, weapon_hud_select, (u32 weapon) -> void);  // 0..6, 6 none
GUEST_IMPORT(0x80040ed8, weapon_owned_mask_update, () -> void);
GUEST_IMPORT(0x800477f4, item_use, (u32 item, s32 units, u32 mode, u32 argument) -> void);  // mode 1: run the use handler with argument
constexpr u32 hud_station_view = 0x200, hud_scope_view = 0x400;  // set by the scope view

// HUD elements opened and closed by other modules (the scope view's is 15).
GUEST_IMPORT(0x8003c0a8, hud_element_close, (s16 element) -> void);
constexpr u32 hud_element_scope = 15;
// The HUD's second render view (bit 0 of its flags hides it). The scope view
// shows it on every mode change and sets the halfword to -4 (scope) or 1
// (station).
GUEST_GP_GLOBAL(u32, text_window, 2564, 0x800f0614);
GUEST_GP_GLOBAL(s16, hud_scope_value, 14378, 0x800f343a);

// HUD, inventory and screen overlays.
#pragma once
#include "game/records/item_definition.h"
#include "game/records/guest_global.h"
#include "game/records/help_hint.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8003baa0, help_state_save, 1);  // a0 276-byte "HELP" block
GUEST_IMPORT(0x8003bb34, help_state_load, 1);  // a0 block

GUEST_IMPORT(0x80010000, ambient_sounds_init, 1);  // a0 placement list
GUEST_IMPORT(0x80010128, ambient_sounds_shutdown, 0);
GUEST_IMPORT(0x800101c4, ambient_sounds_update, 0);
GUEST_IMPORT(0x8001068c, loading_screen_begin, 1);    // a0 1
GUEST_IMPORT(0x800107fc, loading_screen_load, 1);     // a0 archive entry
GUEST_IMPORT(0x80010968, loading_screen_finish, 1);   // a0 0
GUEST_IMPORT(0x8003a2b8, overlay_scripts_init, 0);
GUEST_IMPORT(0x8003a324, overlay_script_start, 3);   // a0 script, a1 render view, a2 mode -> node or 0
GUEST_IMPORT(0x8003b5f8, list_node_unlink_free, 1);  // a0 node of a doubly linked list
GUEST_IMPORT(0x8003a2cc, overlay_scripts_clear, 0);
GUEST_IMPORT(0x8003a478, overlay_scripts_draw, 0);
GUEST_IMPORT(0x8003b828, help_hints_reset, 0);
GUEST_IMPORT(0x8003bbac, hud_load, 0);
GUEST_IMPORT(0x8003bbb4, hud_init, 0);
GUEST_IMPORT(0x8003bd18, hud_shutdown, 0);
GUEST_IMPORT(0x8003bdfc, hud_draw, 0);
GUEST_IMPORT(0x8003dd50, message_queue_push, 3);  // a0 text id, a1 parameter, a2 value
GUEST_IMPORT(0x800478dc, item_query, 1);          // a0 item -> -1 not owned, 0 empty, 1 available
GUEST_IMPORT(0x80047bbc, ammo_counter_ptr, 2);    // a0 item, a1 0 ammunition / 1 loaded shots -> u16 address
GUEST_IMPORT(0x800475c8, items_reset, 0);           // every item to its initial count
GUEST_IMPORT(0x80047644, inventory_init, 0);
GUEST_IMPORT(0x80047694, items_level_end, 0);
GUEST_IMPORT(0x80047700, inventory_shutdown, 0);
GUEST_IMPORT(0x80047c5c, inventory_screen_open, 0);
GUEST_IMPORT(0x8003c048, hud_element_open, 1);    // a0 element 0..15
GUEST_IMPORT(0x80047728, item_add, 2);            // a0 item number, a1 count
GUEST_IMPORT(0x8003de7c, message_prompt_set, 3);  // a0 text id, a1 parameter, a2 argument; shown for one frame
GUEST_IMPORT(0x80047e68, inventory_screen_close, 0);
GUEST_IMPORT(0x80048288, inventory_screen_update, 0);

GUEST_GLOBAL_ARRAY(item_definition, item_definitions, 0x800cd70c, 32);
GUEST_GLOBAL_ARRAY(item_state, item_states, 0x800f38f8, 32);
GUEST_GP_GLOBAL(s16, message_list_latest, 14056, 0x800f32f8);  // a field of the on-screen message list
GUEST_GLOBAL_ARRAY(help_hint, help_hint_table, 0x800cc528, 16);
constexpr u32 help_hint_count = 16;

// Cutscene neighbours.
GUEST_IMPORT(0x80047588, status_text_draw, 0);  // the skip prompt
GUEST_GP_GLOBAL(u32, hud_flags, 2560, 0x800f0610);
constexpr u32 hud_cutscene = 0x100;  // the HUD hides while a cutscene runs

// HUD services used by the player and its weapons.
GUEST_IMPORT(0x80040f98, weapon_hud_select, 1);         // a0 weapon 0..6
GUEST_IMPORT(0x80040ed8, weapon_owned_mask_update, 0);
GUEST_IMPORT(0x800477f4, item_use, 4);                  // a0 item, a1 units, a2 1 run the use handler, a3 argument
constexpr u32 hud_station_view = 0x200, hud_scope_view = 0x400;  // set by the scope view

// HUD elements opened and closed by other modules (the scope view's is 15).
GUEST_IMPORT(0x8003c0a8, hud_element_close, 1);  // a0 element number
constexpr u32 hud_element_scope = 15;
// Written by the scope view on every mode change: bit 0 of the record's +8
// is cleared; the halfword takes -4 (scope) or 1 (station).
GUEST_GP_GLOBAL(u32, hud_panel_record, 2564, 0x800f0614);
GUEST_GP_GLOBAL(s16, hud_scope_value, 14378, 0x800f343a);

// World and level services: level tables and text, world rendering, sky,
// areas, the process list, the pause menu, the HUD inset view.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80061dec, weapon_reset, 1);              // a0 weapon state record
GUEST_IMPORT(0x80038c4c, process_list_init, 2);         // a0 list head, a1 priority
GUEST_IMPORT(0x80038c9c, process_list_update, 1);       // a0 list head
GUEST_IMPORT(0x80038d28, process_list_draw, 1);         // a0 list head
GUEST_IMPORT(0x80038d80, process_list_destroy_all, 2);  // a0 list head, a1 0
GUEST_IMPORT(0x80038f48, text_table_load, 2);           // a0 text-table id, a1 level
GUEST_IMPORT(0x80038fd4, text_table_unload, 1);         // a0 text-table id
GUEST_IMPORT(0x8004c1a8, resource_set_release, 1);      // a0 resource set id
GUEST_IMPORT(0x8004c1e4, resource_set_load, 1);         // a0 resource set id
GUEST_IMPORT(0x8004c268, audio_flags_update, 0);
GUEST_IMPORT(0x80050760, pause_menu_open, 0);
GUEST_IMPORT(0x8005086c, pause_menu_update, 0);
GUEST_IMPORT(0x80051f70, hud_model_view_create, 0);
GUEST_IMPORT(0x80051fbc, hud_model_view_destroy, 0);
GUEST_IMPORT(0x80052064, hud_model_view_draw, 0);
GUEST_IMPORT(0x800529dc, player_inventory_reset, 0);
GUEST_IMPORT(0x80052a4c, player_resources_release, 0);
GUEST_IMPORT(0x8005d438, level_start_prompt, 1);        // a0 prompt id
GUEST_IMPORT(0x8005d97c, area_load, 0);
GUEST_IMPORT(0x8005dac0, area_unload, 0);
GUEST_IMPORT(0x8005dcbc, sky_reset, 0);
GUEST_IMPORT(0x8005dce8, sky_unload, 0);
GUEST_IMPORT(0x8005dd80, sky_draw, 0);
GUEST_IMPORT(0x800655e8, world_render_init, 1);         // a0 view
GUEST_IMPORT(0x800656ec, world_render_shutdown, 0);
GUEST_IMPORT(0x8006572c, world_render_update, 1);       // a0 view
GUEST_IMPORT(0x800657b4, world_render_draw, 1);         // a0 view
GUEST_IMPORT(0x80065f68, world_render_settings_load, 1);  // a0 the 24 bytes of settings

// Archive entry handlers of types 11 and 12.
constexpr u32 world_entry_handler_11 = 0x8005ea40;
constexpr u32 world_entry_handler_12 = 0x80051f28;

// Level data reached through the two index records of the level data files.
GUEST_IMPORT(0x8004c0a0, zone_cell_lookup, 2);  // a0 x, a1 z -> map cell under the point
GUEST_GP_GLOBAL(u32, map_data, 2728, 0x800f06b8);    // map_index
GUEST_GP_GLOBAL(u32, level_data, 2732, 0x800f06bc);  // level_index

// Level curves used by cutscene paths.
GUEST_IMPORT(0x8004eb98, area_link_entry, 1);  // a0 link id -> 8-byte entry

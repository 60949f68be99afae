// World and level services: level tables and text, world rendering, sky,
// areas, the process list, the pause menu, the HUD inset view.
#pragma once
#include "game/records/aim_targets.h"
#include "game/records/collision_result.h"
#include "game/records/guest_global.h"
#include "game/records/map_data.h"
#include "game/records/process_node.h"
#include "game/records/world_query_work.h"
#include "runtime/core/guest_function.h"

// Saved world flags and the card's two-byte character codes.
GUEST_IMPORT(0x8005dc40, world_flags_save, 1);     // a0 4-byte field
GUEST_IMPORT(0x8005dc90, world_flags_restore, 1);  // a0 field
GUEST_IMPORT(0x8005d5e0, char_fold_accent, 1);     // a0 8-bit character -> two-byte code
GUEST_IMPORT(0x8005d7c0, char_from_code, 1);       // a0 two-byte code -> 8-bit character

// Map and level data: grid lookups.
GUEST_DECLARE(0x8004c044, map_cell_lookup, 2);   // a0 x, a1 z -> grid_cell or 0
GUEST_DECLARE(0x8004c0a0, zone_cell_lookup, 2);  // a0 x, a1 z -> zone_grid_cell (0 outside the map)
GUEST_DECLARE(0x8004c0e8, grid_cells_near, 5);   // a0 x, a1 z, a2 radius, a3 shift, sp+16 row width -> count

// The segment query against the map polygons (and objects).
GUEST_DECLARE(0x80063b94, world_query, 7);  // a0 start, a1 end, a2 include, a3 exclude,
                                            // sp+16 test objects, sp+20 object left out, sp+24 result -> hit
GUEST_DECLARE(0x80063ef8, world_query_cell, 5);     // a0 grid_cell, a1 start, a2 end, a3 include, sp+16 exclude
GUEST_DECLARE(0x80064570, world_query_polygon, 4);  // a0 polygon, a1 start, a2 end, a3 s32 best parameter
GUEST_DECLARE(0x80064fa4, collision_result_fill, 4);   // a0 hit point, a1 end, a2 polygon, a3 result
GUEST_DECLARE(0x800650e0, collision_result_edges, 4);  // a0 polygon, a1 result, a2 first triangle, a3 edge mask
GUEST_DECLARE(0x800651bc, segment_cells_collect, 4);   // a0 start, a1 end, a2 list, a3 u32 reversed -> count

// What lies above and below a point.
GUEST_DECLARE(0x800399cc, ground_contacts_collect, 3);  // a0 point, a1 test objects, a2 object arg -> count
GUEST_DECLARE(0x80039c2c, ground_contacts_cell, 2);     // a0 point, a1 grid_cell -> contacts
GUEST_DECLARE(0x80039d08, polygon_vertical_test, 3);    // a0 polygon, a1 point, a2 result -> 1 crossed
GUEST_DECLARE(0x8003a0cc, plane_height_at, 2);          // a0 point, a1 three vertex addresses -> y

// Level references.
GUEST_DECLARE(0x800388e4, level_ref_resolve, 1);  // a0 level_ref -> item or 0
GUEST_DECLARE(0x800389e8, level_ref_find, 3);     // a0 type mask, a1 filter, a2 start (0 current) -> item or 0
GUEST_DECLARE(0x80038b1c, level_ref_collect, 4);  // a0 type mask, a1 -, a2 array (0 default), a3 start -> count

// Paths.
GUEST_DECLARE(0x8004e930, path_nearest_node, 3);  // a0 point, a1 path, a2 prefer height -> index, 0xffff none
GUEST_DECLARE(0x8004ea50, area_path_find, 2);     // a0 point, a1 kind mask -> path_record or 0
GUEST_DECLARE(0x8004eb98, area_link_entry, 1);    // a0 entry index -> 8-byte entry
// a0 point, a1 path word, a2 current-node word, a3 next-node word, sp+16 nearest point,
// sp+20 position along, sp+24 link value, sp+28 mode, and a ninth argument at sp+32:
// the kind mask for the path search; callers store it there themselves.
GUEST_DECLARE(0x8004ebd4, path_track_point, 8);

// Object tracks of the current object (records: game/records/track_record.h).
GUEST_DECLARE(0x80050354, object_track_reset, 1);   // a0 track flags to add
GUEST_DECLARE(0x800503b8, object_track_append, 2);  // a0 track_point list, a1 s16 count (negative: up to the marked last)
GUEST_DECLARE(0x8005048c, object_track_start, 3);   // a0 flags, a1 list, a2 count
GUEST_DECLARE(0x8004efe4, object_track_move, 1);    // a0 argument flags -> 1 finished (or cannot run)

// The held weapon's aiming (weapon_aim.cpp; record game/records/aim_targets.h).
GUEST_DECLARE(0x80061da8, weapon_init, 2);            // a0 weapon state, a1 owner
GUEST_DECLARE(0x80061dec, weapon_reset, 1);           // a0 weapon state
GUEST_DECLARE(0x80062288, weapon_update, 1);          // a0 weapon state
GUEST_DECLARE(0x80061e6c, aim_candidates_collect, 1); // a0 weapon state
GUEST_DECLARE(0x8006395c, aim_candidate_check, 3);    // a0 weapon state, a1 slot, a2 1 the previous target -> bits
GUEST_DECLARE(0x80063b04, line_of_sight_test, 2);     // a0 weapon state, a1 target -> 1 blocked
GUEST_DECLARE(0x80063954, weapon_stub, 1);            // a0 weapon state
GUEST_GLOBAL_ARRAY(weapon_definition, weapon_table, 0x800d8a40, 7);  // by weapon number, 6 = none
constexpr u32 acquisition_sound = 0x800d2d88;
constexpr u32 weapon_colour_ramp_a = 0x800db9e0, weapon_colour_ramp_b = 0x800dbbec;

// Reticles (reticles.cpp): the weapon's aim reticle and the shape drawers the
// HUD shares. Packets go into entry 2 of the HUD view's ordering table.
GUEST_DECLARE(0x800628a0, weapon_reticle_draw, 1);  // a0 weapon state
// a0 world point (3 s16), a1 scale, a2 colour A (fill), a3 colour B (lines), sp+16 ahead,
// sp+20 full health, sp+24 health, sp+28 trailing health (0x7fff none), sp+32 intensity
GUEST_DECLARE(0x80062b5c, reticle_draw, 9);
GUEST_DECLARE(0x80063000, reticle_draw_box, 4);    // a0 screen point (2 s16), a1 size, a2 colour, a3 intensity
// a0 screen point, a1 size, a2 colour A, a3 colour B, sp+16 full, sp+20 health, sp+24 trailing, sp+28 intensity
GUEST_DECLARE(0x80063354, reticle_draw_gauge, 8);
GUEST_DECLARE(0x80062cb4, reticle_draw_cross, 4);  // a0 screen point, a1 size, a2 colour, a3 intensity
GUEST_GLOBAL_ARRAY(u32, reticle_colours, 0x800db8e0, 64);  // red, green, blue bytes by colour number
GUEST_GP_GLOBAL(u32, reticle_size_min, 1628, 0x800f026c);
GUEST_GP_GLOBAL(u32, reticle_size_max, 1632, 0x800f0270);
GUEST_GP_GLOBAL(u32, reticle_view, 2572, 0x800f061c);    // the HUD's render view
constexpr u32 reticle_ot_entry = 2;
constexpr u32 reticle_view_translation = 0x1f800014;     // three s32, the view's translation

// The process list.
GUEST_DECLARE(0x80038c4c, process_list_init, 2);         // a0 list head, a1 priority
GUEST_DECLARE(0x80038c9c, process_list_update, 1);       // a0 list head
GUEST_DECLARE(0x80038d28, process_list_draw, 1);         // a0 list head
GUEST_DECLARE(0x80038d80, process_list_destroy_all, 2);  // a0 list head, a1 0
GUEST_DECLARE(0x80038e14, process_insert, 3);            // a0 head, a1 node, a2 priority
GUEST_DECLARE(0x80038e80, process_unlink, 2);            // a0 head (unused), a1 node
GUEST_DECLARE(0x80038ea0, process_find_kind, 2);         // a0 node, a1 kind -> next of kind along +0 or 0
GUEST_DECLARE(0x80038ef4, process_next_of_kind, 2);      // a0 node, a1 kind -> along +4 or 0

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

// The loaded map and level files.
GUEST_GP_GLOBAL(u32, map_data_pointer, 2728, 0x800f06b8);    // map_data of the area, 0 none
GUEST_GP_GLOBAL(u32, level_data_pointer, 2732, 0x800f06bc);  // level_data of the level, 0 none
GUEST_GLOBAL(map_data, level_data_record, 0x800f382c);
GUEST_GLOBAL(map_data, map_data_record, 0x800f3850);
GUEST_GLOBAL_ARRAY(s16, near_cell_list, 0x800f362c, 256);  // ends at level_data_record

// Segment query work areas.
GUEST_GLOBAL_ARRAY(s16, query_cell_list, 0x800f90e8, 64);
GUEST_GLOBAL(world_query_work, query_work, 0x800f9168);
GUEST_GLOBAL(collision_result, common_collision_result, 0x800f91b4);  // for callers without their own
constexpr u32 query_scratch = 0x1f800020;   // cross product and normal of the polygon test
constexpr u32 query_hit_point = 0x1f800054;

// Ground contacts: 16 results and their order by height.
constexpr u32 ground_contacts_max = 16;
GUEST_GLOBAL_ARRAY(collision_result, ground_contacts, 0x800f2eb8, 16);
GUEST_GLOBAL_ARRAY(u32, ground_contact_order, 0x800f31b8, 16);

// The default array of level_ref_collect.
GUEST_GLOBAL_ARRAY(u32, level_ref_default_array, 0x800f1b9c, 10);


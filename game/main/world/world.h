// World and level services: level tables and text, world rendering, sky,
// areas, the process list, the pause menu, the HUD inset view.
#pragma once
#include "game/records/aim_targets.h"
#include "game/records/char_code_entry.h"
#include "game/records/collision_result.h"
#include "game/records/guest_global.h"
#include "game/records/map_data.h"
#include "game/records/process_node.h"
#include "game/records/resource_set.h"
#include "game/records/sky_record.h"
#include "game/records/world_query_work.h"
#include "runtime/core/guest_function.h"

// Areas and the level start (area.cpp): one area of the current level is
// resident at a time, with its texture set, its map entry, its sky and its
// packet buffers.
GUEST_DECLARE(0x8005d97c, area_load, 0);
GUEST_DECLARE(0x8005dac0, area_unload, 0);
GUEST_DECLARE(0x8005d438, level_start_prompt, 1);  // a0 prompt id (level_entry +58)
// Restart in the zone at +240 of the player's character record; callers pass
// 0 and the record, which are not read.
GUEST_DECLARE(0x8005dbac, checkpoint_store, 2);
// The 4-byte world flags field of the save data: u16 +0 bit 0 sky shown, u16 +2 object-group mask.
GUEST_DECLARE(0x8005dc40, world_flags_save, 1);     // a0 field
GUEST_DECLARE(0x8005dc90, world_flags_restore, 1);  // a0 field
GUEST_DECLARE(0x8005d5e0, char_to_code, 1);         // a0 8-bit character -> two-byte code
GUEST_DECLARE(0x8005d7c0, char_from_code, 1);       // a0 two-byte code -> 8-bit character
GUEST_GLOBAL_ARRAY(char_code_entry, char_code_table, 0x800d0b30, 64);  // ended by code 0
constexpr u16 code_unknown = 0x8148;  // full-width question mark
constexpr u8 char_unknown = '?';
// The prompt's screen: texts of the current language and the text layouts they use.
constexpr u32 prompt_packet_bytes = 0x20000;
constexpr u32 prompt_title_text = 393, prompt_title_colour = 0xffffff, prompt_title_row = 118;
constexpr u32 prompt_legend_a_text = 348;  // drawn in legend_layouts[0]
constexpr u32 prompt_legend_b_text = 361;  // drawn in legend_layouts[1]
constexpr u16 prompt_button_confirm = 0x10, prompt_button_menu = 0x20;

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
GUEST_DECLARE(0x8004ebd4, path_track_point, 9);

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
constexpr u32 reticle_ot_entry = 2;

// The process list.
GUEST_DECLARE(0x80038c4c, process_list_init, 2);         // a0 list head, a1 priority
GUEST_DECLARE(0x80038c9c, process_list_update, 1);       // a0 list head
GUEST_DECLARE(0x80038d28, process_list_draw, 1);         // a0 list head
GUEST_DECLARE(0x80038d80, process_list_destroy_all, 2);  // a0 list head, a1 0
GUEST_DECLARE(0x80038e14, process_insert, 3);            // a0 head, a1 node, a2 priority
GUEST_DECLARE(0x80038e80, process_unlink, 2);            // a0 head (unused), a1 node
GUEST_DECLARE(0x80038ea0, process_find_kind, 2);         // a0 node, a1 kind -> next of kind along +0 or 0
GUEST_DECLARE(0x80038ef4, process_next_of_kind, 2);      // a0 node, a1 kind -> along +4 or 0

// The text table: display strings by id from the language's text entry.
GUEST_DECLARE(0x80038f48, text_table_load, 2);     // a0 archive entry, a1 level (0 only level-0 entries)
GUEST_DECLARE(0x80038fd4, text_table_unload, 1);   // a0 archive entry
GUEST_DECLARE(0x8003902c, text_table_index, 2);    // a0 text, a1 length
GUEST_DECLARE(0x80039148, text_skip_blanks, 2);    // a0 cursor word, a1 count word (both advanced)
GUEST_DECLARE(0x800391c8, text_skip_record, 2);    // past the next record end (127)
GUEST_DECLARE(0x80039290, text_skip_line, 2);      // past the line end and its run of CR and LF
GUEST_DECLARE(0x80039384, text_section_select, 2); // a0 header record, a1 count
GUEST_DECLARE(0x80039404, text_section_match, 2);  // a0 header record, a1 count -> 1 match
GUEST_DECLARE(0x8003946c, text_parse_number, 2);   // a0 cursor word, a1 count word -> value
GUEST_DECLARE(0x80039508, text_unescape, 2);       // a0 text, a1 length -> new length
GUEST_DECLARE(0x80039684, text_compact, 3);        // a0 text, a1 size, a2 level -> new end
GUEST_DECLARE(0x80039794, text_copy_entry, 3);     // a0 output cursor word, a1 cursor word, a2 count word
GUEST_DECLARE(0x80039950, text_copy_line, 3);      // a0 output cursor word, a1 cursor word, a2 count word
constexpr u32 text_table_size = 1213;
GUEST_GLOBAL_ARRAY(u32, text_table, 0x800f1bc4, 1213);          // string address by id
GUEST_GP_GLOBAL(u32, text_table_current, 2540, 0x800f05fc);     // text_table inside the chosen section, else 0
GUEST_GLOBAL(u32, text_section_name, 0x800cc4c8);               // address of the section's name
GUEST_GLOBAL_ARRAY(u32, text_escape_cases, 0x800bd7f4, 87);     // by escape character 34 .. 120
constexpr u32 text_empty_string = 0x800efd1c;
constexpr u8 text_record_end = 127;

// The HUD inset view: the line map of the player's region with an arrow.
GUEST_DECLARE(0x80051f28, hud_model_load, 2);          // archive handler of type 12: a1 block -> 0
GUEST_DECLARE(0x80051f70, hud_model_view_create, 0);
GUEST_DECLARE(0x80051fbc, hud_model_view_destroy, 0);
GUEST_DECLARE(0x80051fe0, hud_model_view_show, 0);
GUEST_DECLARE(0x80051ffc, hud_model_view_hide, 0);
GUEST_DECLARE(0x80052018, hud_model_view_set_rect, 4);  // a0 x, a1 y, a2 w, a3 h
GUEST_DECLARE(0x80052064, hud_model_view_draw, 0);
GUEST_DECLARE(0x800527a0, inset_map_locate, 3);         // a0 long point, a1 inset_map_area, a2 short out -> region or 0
GUEST_GP_GLOBAL(u32, inset_map_current, 596, 0x800efe64);     // the loaded inset_map, 0 none
GUEST_GLOBAL_ARRAY(u32, inset_map_centre, 0x800cfe20, 3);     // low halves used
constexpr u32 inset_colour_mode_1 = 0x805c08, inset_colour_other = 0x5c8008, inset_arrow_colour = 0x0000ff;

// The pause menu: pages of scripted overlays with an option cursor.
GUEST_DECLARE(0x80050760, pause_menu_open, 0);
GUEST_DECLARE(0x800507f8, pause_menu_close, 0);
GUEST_DECLARE(0x8005086c, pause_menu_update, 0);
GUEST_DECLARE(0x80051a74, pause_option_list, 4);  // a0 option-id word, a1 lowest, a2 highest, a3 first y -> chosen or 0
GUEST_DECLARE(0x80051cf8, pause_bar_set, 4);      // a0 bar record, a1 left x, a2 limit x, a3 fraction 0..4096
GUEST_GP_GLOBAL(u32, pause_page_overlay, 2748, 0x800f06cc);
GUEST_GP_GLOBAL(u32, pause_pending_script, 2752, 0x800f06d0);
GUEST_GP_GLOBAL(s32, pause_main_id, 2756, 0x800f06d4);
GUEST_GP_GLOBAL(s32, pause_page, 2760, 0x800f06d8);
GUEST_GP_GLOBAL(s32, pause_quit_id, 2764, 0x800f06dc);
GUEST_GP_GLOBAL(s32, pause_vibration_id, 2768, 0x800f06e0);
GUEST_GP_GLOBAL(s32, pause_audio_id, 2772, 0x800f06e4);
GUEST_GP_GLOBAL(s32, pause_display_id, 2776, 0x800f06e8);
GUEST_GP_GLOBAL(s32, pause_cursor_y, 2780, 0x800f06ec);
GUEST_GP_GLOBAL(s32, pause_cursor_target, 2784, 0x800f06f0);
GUEST_GP_GLOBAL(s32, pause_saved_a, 2788, 0x800f06f4);  // values kept on entering a page, for back
GUEST_GP_GLOBAL(s32, pause_saved_b, 2792, 0x800f06f8);
GUEST_GP_GLOBAL(s32, pause_saved_c, 2796, 0x800f06fc);
GUEST_GP_GLOBAL(s32, pause_saved_d, 2800, 0x800f0700);
GUEST_GP_GLOBAL(u16, pause_repeat_counter, 592, 0x800efe60);
constexpr s32 pause_cursor_unplaced = 0xface;
constexpr u32 pause_fixed_script = 0x800cf748;
namespace pause_script {
constexpr u32 main = 0x800cf79c, quit = 0x800cf898, vibration = 0x800cf964, audio = 0x800cfa30,
              display = 0x800cfc10, screen_position = 0x800cfcdc, depth_cue = 0x800cfd90;
}

// Object models fading into the level's fog.
GUEST_DECLARE(0x8004e0dc, object_model_depth_cue, 2);  // a0 the model's view item, a1 the view being drawn

// The developer menus: process-list nodes with a panel, a cursor bar and lines of debug text.
GUEST_DECLARE(0x8004c860, dev_menu_find_or_create, 2);  // a0 definition, a1 priority -> node or 0
GUEST_DECLARE(0x8004c8d4, dev_menu_create, 2);          // a0 definition, a1 priority -> node
GUEST_DECLARE(0x8004ca0c, dev_menu_open, 4);            // a0 parent, a1 definition, a2 priority, a3 mark -> node or 0
GUEST_DECLARE(0x8004ca6c, dev_menu_destroy, 1);         // a0 node
GUEST_DECLARE(0x8004cb08, dev_menu_update, 1);
GUEST_DECLARE(0x8004ce68, dev_menu_draw, 1);
GUEST_DECLARE(0x8004d138, dev_menu_panel_create, 4);    // a0 layout rectangle, a1 font, a2 background, a3 text colour
GUEST_DECLARE(0x8004d2f0, dev_menu_panel_destroy, 1);
GUEST_DECLARE(0x8004d320, dev_menu_panel_layout, 1);    // -> lines to draw
GUEST_DECLARE(0x8004d420, dev_menu_cursor_create, 2);   // a0 node, a1 item index
GUEST_DECLARE(0x8004d49c, dev_menu_cursor_free, 1);
GUEST_DECLARE(0x8004d4bc, dev_menu_cursor_draw, 1);     // a0 node
GUEST_DECLARE(0x8004d6b0, shaded_box_add, 4);           // a0 rectangle, a1 colour, a2 -, a3 frame -> packet or 0
GUEST_DECLARE(0x8004d950, dev_game_freeze, 0);
GUEST_DECLARE(0x8004d970, dev_game_unfreeze, 0);
GUEST_DECLARE(0x8004d990, dev_item_position_label, 2);  // draw hooks: a0 node, a1 item
GUEST_DECLARE(0x8004da08, dev_item_close, 1);           // handlers: a0 node
GUEST_DECLARE(0x8004da34, dev_item_quit, 1);
GUEST_DECLARE(0x8004da58, dev_item_warp, 1);
GUEST_DECLARE(0x8004dc04, dev_item_warp_label, 2);
GUEST_DECLARE(0x8004dde8, dev_item_weapon, 1);
GUEST_DECLARE(0x8004de98, dev_item_weapon_label, 2);
GUEST_DECLARE(0x8004df38, dev_item_submenu_a, 1);
GUEST_DECLARE(0x8004df70, dev_item_submenu_b, 1);
GUEST_DECLARE(0x8004dfa8, dev_item_invincible_label, 2);
GUEST_DECLARE(0x8004dfe0, dev_item_invincible, 1);
GUEST_DECLARE(0x8004e010, dev_item_switch_label, 2);
GUEST_DECLARE(0x8004e048, dev_item_switch, 1);
GUEST_GP_GLOBAL(u8, dev_initial_delay, 396, 0x800efd9c);
GUEST_GP_GLOBAL(s32, dev_minimum_delay, 400, 0x800efda0);
GUEST_GP_GLOBAL(s32, dev_delay_step, 404, 0x800efda4);
GUEST_GP_GLOBAL(s32, dev_cursor_speed, 408, 0x800efda8);
GUEST_GP_GLOBAL(u32, dev_close_all, 2744, 0x800f06c8);
GUEST_GP_GLOBAL(u32, dev_value_copy, 2736, 0x800f06c0);
GUEST_GP_GLOBAL(s32, dev_signed_copy, 2740, 0x800f06c4);
GUEST_GP_GLOBAL(u32, dev_on_text, 436, 0x800efdc4);
GUEST_GP_GLOBAL(u32, dev_off_text, 444, 0x800efdcc);
constexpr u32 dev_node_tag = 0x800efdac, dev_panel_tag = 0x800bddf8, dev_cursor_tag = 0x800bde04;
constexpr u32 dev_position_text = 0x800f3874, dev_warp_text = 0x800f3894, dev_weapon_text = 0x800f38b4;
constexpr u32 dev_submenu_a = 0x800cf6d8, dev_submenu_b = 0x800cf724;

// Menu text: bitmap-font glyphs with a drop shadow, placeholder expansion, decimals.
GUEST_DECLARE(0x80061768, text_glyph_draw, 2);      // a0 menu_text_state, a1 code -> advance, 0 no room
GUEST_DECLARE(0x800619c8, text_format_measure, 3);  // a0 text, a1 glyph table, a2 argument words -> width
GUEST_DECLARE(0x80061bb4, text_draw_shadowed, 2);   // a0 menu_text_state, a1 string
GUEST_DECLARE(0x80061cb8, format_decimal, 3);       // a0 output cursor word, a1 value, a2 digits -> written
constexpr u32 menu_text_heap_tag = 0x800be420;
constexpr u32 menu_text_scratch_size = 255;
GUEST_GLOBAL_ARRAY(u32, place_values, 0x800d86b8, 10);  // 1, 10, 100, ...

// Resource sets (resource_sets.cpp; record game/records/resource_set.h): two
// archive entries and a sound bank loaded and released as one unit, newest
// first on release. The audio status word, surface sounds, the new-game and
// end-of-game steps.
GUEST_DECLARE(0x8004c1a8, resource_set_release, 1);      // a0 resource_set address
GUEST_DECLARE(0x8004c1e4, resource_set_load, 1);         // a0 resource_set address
GUEST_DECLARE(0x8004c268, audio_flags_update, 0);
GUEST_DECLARE(0x8004c3dc, surface_sound_play, 2);        // a0 sound kind (s16), a1 collision_result
GUEST_DECLARE(0x8004c4d0, surface_sound_play_current, 1);  // a0 kind 0..3 -> sound_play's result
GUEST_DECLARE(0x800529dc, player_inventory_reset, 0);
GUEST_DECLARE(0x80052a4c, player_resources_release, 0);
GUEST_GP_GLOBAL(u32, music_pause_latch, 388, 0x800efd94);   // 1 while the music is paused for the pause menu
GUEST_GP_GLOBAL(u32, surface_sound_frame, 392, 0x800efd98); // session frame of the last surface sound
GUEST_GLOBAL_ARRAY(u32, surface_sounds, 0x800cf510, 32);      // by kind (rows of 4) and material; hit sounds by weapon
GUEST_GLOBAL_ARRAY(u32, floor_sounds, 0x800cf590, 20);        // by material 0..4 (rows of 4) and kind
constexpr u32 floor_sound_fallback = 0x800d2b74;  // sound definition of materials 5..7
constexpr u32 resident_set_a = 0x800d2a20, resident_set_b = 0x800d34dc;  // a whole game's sets
// Bits of the audio status word (game_options +4) that audio_flags_update
// rewrites; the others are left alone. 0x20 is the game flow's audio_music_off.
namespace audio_bits {
constexpr u32 pause_menu = 0x1, loading_or_session = 0x2, option_bit0 = 0x10;
}

// The sky (sky.cpp; records game/records/sky_*.h): the area's dome drawn
// behind the world from the current view.
GUEST_DECLARE(0x8005dcbc, sky_reset, 0);
GUEST_DECLARE(0x8005dce8, sky_unload, 0);
GUEST_DECLARE(0x8005dcf0, sky_setup, 1);           // a0 sky_descriptor
GUEST_DECLARE(0x8005dd60, sky_clear, 0);
GUEST_DECLARE(0x8005dd80, sky_draw, 0);            // into the view view_gte_setup left; hooked by the runtime
GUEST_DECLARE(0x8005e9ec, sky_shown_set, 1);       // a0 non-zero shows (only with sky data)
GUEST_DECLARE(0x8005ea28, sky_shown_get, 0);       // -> 0 or 1
GUEST_DECLARE(0x8005ea40, sky_block_relocate, 2);  // archive handler of type 11: a1 block -> 0
GUEST_GP_GLOBAL(sky_record, area_sky, 31132, 0x800f75ac);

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

// The world render driver (world_render.cpp; records world_render_params,
// world_render_settings): live settings blended over frames, the visible cells.
GUEST_DECLARE(0x80065f68, world_render_settings_load, 1);  // a0 override record (world_render_settings)
GUEST_DECLARE(0x800655e8, world_render_init, 1);           // a0 view
GUEST_DECLARE(0x800656ec, world_render_shutdown, 0);
GUEST_DECLARE(0x8006572c, world_render_update, 1);         // a0 view
GUEST_DECLARE(0x800657b4, world_render_draw, 1);           // a0 view
GUEST_DECLARE(0x80065890, world_render_frame_setup, 1);    // a0 view
constexpr u32 world_render_override_table = 0x800d86f0;    // world_render_settings by a zone's byte +52
constexpr u32 world_render_heap_tag = 0x800f0288;
constexpr u32 world_render_stub_argument = 0x800f0290;
GUEST_GP_GLOBAL(u16, world_depth_cue_mode, 2400, 0x800f0570);   // 6 with the world's depth cue on, else 0
GUEST_GLOBAL_ARRAY(u32, render_zone_list, 0x800fc84c, 8);

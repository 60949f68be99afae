// World and level services: level tables and text, world rendering, sky,
// areas, the process list, the pause menu, the HUD inset view.
#pragma once
#include "game/records/aim_targets.h"
#include "game/records/char_code_entry.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/dev_menu_record.h"
#include "game/records/game_object.h"
#include "game/records/font_record.h"
#include "game/records/gpu_packet.h"
#include "game/records/guest_global.h"
#include "game/records/inset_map_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "game/records/level_ref.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/path_record.h"
#include "game/records/map_vertex.h"
#include "game/records/menu_text_record.h"
#include "game/records/pause_script.h"
#include "game/records/process_node.h"
#include "game/records/resource_set.h"
#include "game/records/screen_point.h"
#include "game/records/render_view.h"
#include "game/records/sky_block.h"
#include "game/records/sky_descriptor.h"
#include "game/records/sky_record.h"
#include "game/records/track_record.h"
#include "game/records/view_item.h"
#include "game/records/world_flags.h"
#include "game/records/world_render_settings.h"
#include "game/records/world_render_aux.h"
#include "game/records/world_render_params.h"
#include "game/records/depth_cue_tables.h"
#include "game/records/world_query_work.h"
#include "game/records/ground_follow_work.h"
#include "game/records/level_effects_record.h"
#include "game/records/probe_point.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "runtime/core/guest_function.h"

// Areas and the level start (area.cpp): one area of the current level is
// resident at a time, with its texture set, its map entry, its sky and its
// packet buffers.
GUEST_DECLARE(0x8005d97c, area_load, () -> void);
GUEST_DECLARE(0x8005dac0, area_unload, () -> void);
GUEST_DECLARE(0x8005d438, level_start_prompt, (u32 prompt) -> void);  // level_entry +58
// Restart in the zone at +240 of the player's character record.
GUEST_DECLARE(0x8005dbac, checkpoint_store, () -> void);
GUEST_DECLARE(0x8005dc40, world_flags_save, (world_flags_field field) -> void);
GUEST_DECLARE(0x8005dc90, world_flags_restore, (world_flags_field field) -> void);
GUEST_DECLARE(0x8005d5e0, char_to_code, (u8 character) -> u32);  // the two-byte code
GUEST_DECLARE(0x8005d7c0, char_from_code, (u16 code) -> u32);    // the 8-bit character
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
// The five per-variant profile words of a character variant (tables a..e of
// its image, handed in the order d, e, a, b, c), applied to the
// current object.
GUEST_IMPORT(0x8004c694, variant_profile_apply, (u32 profile_d, u32 profile_e, u32 profile_a, u32 profile_b, u32 profile_c) -> void, disc_code);
// The track item's step (entered in the middle of object_model_depth_cue's code).
GUEST_IMPORT(0x8004e870, track_item_trigger, (u32 item, u32 first, u32 second, u32 mode) -> void, disc_code);
GUEST_DECLARE(0x8004c044, map_cell_lookup, (s32 x, s32 z) -> u32);   // grid_cell or 0
GUEST_DECLARE(0x8004c0a0, zone_cell_lookup, (s32 x, s32 z) -> u32);  // zone_grid_cell (0 outside the map)
// The cell offsets of the square around (x, z) into near_cell_list; their count.
GUEST_DECLARE(0x8004c0e8, grid_cells_near, (s32 x, s32 z, s32 radius, u32 shift, s32 width) -> u32);

// The segment query against the map polygons (and objects).
// 1 with the nearest hit of the segment in result (polygons, and objects when
// test_objects is set, leaving skip_object out), 0 with result untouched.
GUEST_DECLARE(0x80063b94, world_query,
              (short_vector start, short_vector end, u32 include, u32 exclude, u32 test_objects, u32 skip_object,
               collision_result result) -> u32);
GUEST_DECLARE(0x80063ef8, world_query_cell,
              (grid_cell cell, short_vector start, short_vector end, u32 include, u32 exclude) -> u32);
// Records a hit nearer than the s32 at best_address there (and in the query's result).
GUEST_DECLARE(0x80064570, world_query_polygon,
              (map_polygon polygon, short_vector start, u32 end, u32 best_address) -> void);
GUEST_DECLARE(0x80064fa4, collision_result_fill,
              (short_vector hit, short_vector end, map_polygon polygon, collision_result result) -> void);
GUEST_DECLARE(0x800650e0, collision_result_edges,
              (map_polygon polygon, collision_result result, u32 first_triangle, u32 edge_mask) -> void);
// The non-empty cells the segment crosses into list; the word at reversed is
// set to 1 when the walk runs from the end back to the start. The count.
GUEST_DECLARE(0x800651bc, segment_cells_collect, (short_vector start, short_vector end, u32 list, u32 reversed) -> u32);

// What lies above and below a point.
// The contacts above and below a point into ground_contacts, ordered by
// height in ground_contact_order; their count.
GUEST_DECLARE(0x800399cc, ground_contacts_collect, (short_vector point, u32 test_objects, u32 object_arg) -> u32);
GUEST_DECLARE(0x80039c2c, ground_contacts_cell, (short_vector point, grid_cell cell) -> u32);  // contacts
// 1 when the vertical line through the point crosses the polygon (the contact into result).
GUEST_DECLARE(0x80039d08, polygon_vertical_test, (map_polygon polygon, short_vector point, collision_result result) -> u32);
GUEST_DECLARE(0x8003a0cc, plane_height_at, (short_vector point, plane_corners corners) -> s16);  // y

// Level references.
GUEST_DECLARE(0x800388e4, level_ref_resolve, (level_ref ref) -> u32);  // item or 0
// A start of 0 is the current object's entity record; the item found or 0.
GUEST_DECLARE(0x800389e8, level_ref_find, (u32 type_mask, s32 filter, u32 start) -> u32);
// Into the array (0: the default one); the count. The second argument is not read.
GUEST_DECLARE(0x80038b1c, level_ref_collect, (u32 type_mask, u32, u32 array, u32 start) -> u32);

// Paths.
// The nearest selectable node's index, 0xffff none.
GUEST_DECLARE(0x8004e930, path_nearest_node, (short_vector point, path_record path, u32 prefer_height) -> u16);
// The walking point of a path node, three s16 at `out` (the disc's code).
GUEST_IMPORT(0x8004e740, path_node_walk_point, (short_vector out, path_node node) -> void, disc_code);
GUEST_DECLARE(0x8004ea50, area_path_find, (short_vector point, u32 kind_mask) -> u32);  // path_record or 0
GUEST_DECLARE(0x8004eb98, area_link_entry, (u32 index) -> u32);                          // the 8-byte entry
// The nearest point on the links of a path node: the path, current-node and
// next-node words are in and out; the nearest point, the s32 position along
// and the u16 link value go out (each may be 0); the mode and the kind mask
// for the path search. 1 when a path was used.
GUEST_DECLARE(0x8004ebd4, path_track_point,
              (short_vector point, u32 path_word, u32 node_word, u32 next_word, short_vector nearest,
               u32 position_out, u32 value_out, u32 mode, u32 kind_mask) -> u32);

// Object tracks of the current object (records: game/records/track_record.h).
GUEST_DECLARE(0x80050354, object_track_reset, (u32 flags) -> void);  // track flags to add
// A negative count takes the list up to the entry marked last.
GUEST_DECLARE(0x800503b8, object_track_append, (track_point list, s16 count) -> void);
GUEST_DECLARE(0x8005048c, object_track_start, (u32 flags, track_point list, u32 count) -> void);
// 1 when the track has finished (or cannot run), 0 while it moves.
GUEST_DECLARE(0x8004efe4, object_track_move, (u32 arg) -> u32);

// The held weapon's aiming (weapon_aim.cpp; record game/records/aim_targets.h).
GUEST_DECLARE(0x80061da8, weapon_init, (aim_targets weapon, u32 owner) -> void);
GUEST_DECLARE(0x80061dec, weapon_reset, (aim_targets weapon) -> void);
GUEST_DECLARE(0x80062288, weapon_update, (aim_targets weapon) -> void);
GUEST_DECLARE(0x80061e6c, aim_candidates_collect, (aim_targets weapon) -> void);
// Bits 1 accepted, 2 owner's line clear, 4 camera's line clear; previous 1
// when the slot's object was the previous frame's target.
GUEST_DECLARE(0x8006395c, aim_candidate_check, (aim_targets weapon, aim_candidate slot, u32 previous) -> u32);
GUEST_DECLARE(0x80063b04, line_of_sight_test, (aim_targets weapon, game_object target) -> u32);  // 1 blocked
GUEST_DECLARE(0x80063954, weapon_stub, (aim_targets) -> void);
GUEST_GLOBAL_ARRAY(weapon_definition, weapon_table, 0x800d8a40, 7);  // by weapon number, 6 = none
constexpr u32 acquisition_sound = 0x800d2d88;
constexpr u32 weapon_colour_ramp_a = 0x800db9e0, weapon_colour_ramp_b = 0x800dbbec;

// Reticles (reticles.cpp): the weapon's aim reticle and the shape drawers the
// HUD shares. Packets go into entry 2 of the HUD view's ordering table.
GUEST_DECLARE(0x800628a0, weapon_reticle_draw, (aim_targets weapon) -> void);
// The reticle at a world point: the box, the health gauge when full > 0, the
// cross when ahead is 1. Colours are numbers of reticle_colours; a trailing
// health of 0x7fff draws no trail; 4096 is full intensity.
GUEST_DECLARE(0x80062b5c, reticle_draw,
              (short_vector point, u32 scale, u32 fill_colour, u32 line_colour, u32 ahead, s16 full, s16 health,
               s16 trailing, u16 intensity) -> void);
GUEST_DECLARE(0x80063000, reticle_draw_box, (screen_point point, u32 size, u32 colour, u16 intensity) -> void);
GUEST_DECLARE(0x80063354, reticle_draw_gauge,
              (screen_point point, u32 size, u32 fill_colour, u32 frame_colour, s16 full, s16 health, s16 trailing,
               u16 intensity) -> void);
GUEST_DECLARE(0x80062cb4, reticle_draw_cross, (screen_point point, u32 size, u32 colour, u16 intensity) -> void);
GUEST_GLOBAL_ARRAY(u32, reticle_colours, 0x800db8e0, 64);  // red, green, blue bytes by colour number (the HUD's too)
GUEST_GP_GLOBAL(u32, reticle_size_min, 1628, 0x800f026c);
GUEST_GP_GLOBAL(u32, reticle_size_max, 1632, 0x800f0270);
constexpr u32 reticle_ot_entry = 2;

// The process list.
GUEST_DECLARE(0x80038c4c, process_list_init, (process_node head, s16 priority) -> void);
GUEST_DECLARE(0x80038c9c, process_list_update, (process_node head) -> void);
GUEST_DECLARE(0x80038d28, process_list_draw, (process_node head) -> void);
GUEST_DECLARE(0x80038d80, process_list_destroy_all, (process_node head, u32) -> void);  // callers pass 0
GUEST_DECLARE(0x80038e14, process_insert, (process_node head, process_node node, s16 priority) -> void);
GUEST_DECLARE(0x80038e80, process_unlink, (process_node, process_node node) -> void);  // the head is not read
// The next node of the kind along +0 (find) or +4 (next), 0 at the head.
GUEST_DECLARE(0x80038ea0, process_find_kind, (process_node node, u32 kind) -> u32);
GUEST_DECLARE(0x80038ef4, process_next_of_kind, (process_node node, u32 kind) -> u32);

// The text table: display strings by id from the language's text entry.
// The scanning routines take the address of a cursor word and of a signed
// remaining-count word and advance both; the copying ones an output cursor word first.
GUEST_DECLARE(0x80038f48, text_table_load, (u32 entry, u32 level) -> void);  // level 0: only level-0 entries
GUEST_DECLARE(0x80038fd4, text_table_unload, (u32 entry) -> void);
GUEST_DECLARE(0x8003902c, text_table_index, (u32 text, s32 length) -> void);
GUEST_DECLARE(0x80039148, text_skip_blanks, (u32 cursor_word, u32 count_word) -> void);
GUEST_DECLARE(0x800391c8, text_skip_record, (u32 cursor_word, u32 count_word) -> void);  // past the record end (127)
GUEST_DECLARE(0x80039290, text_skip_line, (u32 cursor_word, u32 count_word) -> void);    // past the line end and its CR, LF run
GUEST_DECLARE(0x80039384, text_section_select, (u32 record, s32 count) -> void);
GUEST_DECLARE(0x80039404, text_section_match, (u32 record, s32 count) -> u32);  // 1 match
GUEST_DECLARE(0x8003946c, text_parse_number, (u32 cursor_word, u32 count_word) -> s32);
GUEST_DECLARE(0x80039508, text_unescape, (u32 text, s32 length) -> u32);       // the new length
GUEST_DECLARE(0x80039684, text_compact, (u32 text, s32 size, u32 level) -> u32);  // the new end
GUEST_DECLARE(0x80039794, text_copy_entry, (u32 output_word, u32 cursor_word, u32 count_word) -> void);
GUEST_DECLARE(0x80039950, text_copy_line, (u32 output_word, u32 cursor_word, u32 count_word) -> void);
constexpr u32 text_table_size = 1213;
GUEST_GLOBAL_ARRAY(u32, text_table, 0x800f1bc4, 1213);          // string address by id
GUEST_GP_GLOBAL(u32, text_table_current, 2540, 0x800f05fc);     // text_table inside the chosen section, else 0
GUEST_GLOBAL(u32, text_section_name, 0x800cc4c8);               // address of the section's name
GUEST_GLOBAL_ARRAY(u32, text_escape_cases, 0x800bd7f4, 87);     // by escape character 34 .. 120
constexpr u32 text_empty_string = 0x800efd1c;
constexpr u8 text_record_end = 127;

// The HUD inset view: the line map of the player's region with an arrow.
// The archive handler of entry type 12: installs the loaded block; returns 0.
GUEST_DECLARE(0x80051f28, hud_model_load, (u32, inset_map block) -> u32);
GUEST_DECLARE(0x80051f70, hud_model_view_create, () -> void);
GUEST_DECLARE(0x80051fbc, hud_model_view_destroy, () -> void);
GUEST_DECLARE(0x80051fe0, hud_model_view_show, () -> void);
GUEST_DECLARE(0x80051ffc, hud_model_view_hide, () -> void);
GUEST_DECLARE(0x80052018, hud_model_view_set_rect, (s16 x, s16 y, s16 w, s16 h) -> void);
GUEST_DECLARE(0x80052064, hud_model_view_draw, () -> void);
// The region box holding the point (its place on the map into `out`), or 0.
GUEST_DECLARE(0x800527a0, inset_map_locate, (long_vector point, inset_map_area area, short_vector out)
                                                -> inset_map_region);
GUEST_GP_GLOBAL(u32, inset_map_current, 596, 0x800efe64);     // the loaded inset_map, 0 none
GUEST_GLOBAL_ARRAY(u32, inset_map_centre, 0x800cfe20, 3);     // low halves used
constexpr u32 inset_colour_mode_1 = 0x805c08, inset_colour_other = 0x5c8008, inset_arrow_colour = 0x0000ff;

// The pause menu: pages of scripted overlays with an option cursor.
GUEST_DECLARE(0x80050760, pause_menu_open, () -> void);
GUEST_DECLARE(0x800507f8, pause_menu_close, () -> void);
GUEST_DECLARE(0x8005086c, pause_menu_update, () -> void);
// The chosen option id on the frame confirm is pressed, else 0; the id word
// follows the cursor between lowest and highest.
GUEST_DECLARE(0x80051a74, pause_option_list, (u32 id_word, s32 lowest, s32 highest, s32 first_y) -> s32);
GUEST_DECLARE(0x80051cf8, pause_bar_set, (pause_bar bar, s32 left, s32 limit, s32 fraction) -> void);  // fraction 0..4096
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
GUEST_DECLARE(0x8004e0dc, object_model_depth_cue, (view_item item, render_view view) -> void);  // the view being drawn

// The developer menus: process-list nodes with a panel, a cursor bar and lines of debug text.
// The new node, or 0 when a menu of that definition is open already.
GUEST_DECLARE(0x8004c860, dev_menu_find_or_create, (dev_menu_def def, s16 priority) -> u32);
GUEST_DECLARE(0x8004c8d4, dev_menu_create, (dev_menu_def def, s16 priority) -> u32);
// A mark of 1 flags the parent as having a child open.
GUEST_DECLARE(0x8004ca0c, dev_menu_open, (u32 parent, dev_menu_def def, s16 priority, u32 mark) -> u32);
GUEST_DECLARE(0x8004ca6c, dev_menu_destroy, (dev_menu_node node) -> void);
GUEST_DECLARE(0x8004cb08, dev_menu_update, (dev_menu_node node) -> void);
GUEST_DECLARE(0x8004ce68, dev_menu_draw, (dev_menu_node node) -> void);
GUEST_DECLARE(0x8004d138, dev_menu_panel_create,
              (vram_rect layout, font_record font, u32 background, u32 text_colour) -> u32);
GUEST_DECLARE(0x8004d2f0, dev_menu_panel_destroy, (dev_menu_panel panel) -> void);
GUEST_DECLARE(0x8004d320, dev_menu_panel_layout, (dev_menu_panel panel) -> s32);  // lines to draw
GUEST_DECLARE(0x8004d420, dev_menu_cursor_create, (dev_menu_node node, s32 index) -> u32);
GUEST_DECLARE(0x8004d49c, dev_menu_cursor_free, (dev_menu_cursor cursor) -> void);
GUEST_DECLARE(0x8004d4bc, dev_menu_cursor_draw, (dev_menu_node node) -> void);
// The quadrilateral, or 0 when the packet buffer is full; the third argument is not read.
GUEST_DECLARE(0x8004d6b0, shaded_box_add, (vram_rect rect, u32 colour, u32, u32 frame) -> gpu_mode_quad_packet);
GUEST_DECLARE(0x8004d950, dev_game_freeze, () -> void);
GUEST_DECLARE(0x8004d970, dev_game_unfreeze, () -> void);
// Item handlers take the node; draw hooks the node and the item.
GUEST_DECLARE(0x8004d990, dev_item_position_label, (dev_menu_node, dev_menu_item item) -> void);
GUEST_DECLARE(0x8004da08, dev_item_close, (dev_menu_node node) -> void);
GUEST_DECLARE(0x8004da34, dev_item_quit, (dev_menu_node) -> void);
GUEST_DECLARE(0x8004da58, dev_item_warp, (dev_menu_node) -> void);
GUEST_DECLARE(0x8004dc04, dev_item_warp_label, (dev_menu_node, dev_menu_item item) -> void);
GUEST_DECLARE(0x8004dde8, dev_item_weapon, (dev_menu_node) -> void);
GUEST_DECLARE(0x8004de98, dev_item_weapon_label, (dev_menu_node, dev_menu_item item) -> void);
GUEST_DECLARE(0x8004df38, dev_item_submenu_a, (dev_menu_node node) -> void);
GUEST_DECLARE(0x8004df70, dev_item_submenu_b, (dev_menu_node node) -> void);
GUEST_DECLARE(0x8004dfa8, dev_item_invincible_label, (dev_menu_node, dev_menu_item item) -> void);
GUEST_DECLARE(0x8004dfe0, dev_item_invincible, (dev_menu_node) -> void);
GUEST_DECLARE(0x8004e010, dev_item_switch_label, (dev_menu_node, dev_menu_item item) -> void);
GUEST_DECLARE(0x8004e048, dev_item_switch, (dev_menu_node) -> void);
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
// The warp label's switch on the requested level: 23 code addresses of its
// case labels (executable data), one per level 0..22.
GUEST_GLOBAL_ARRAY(u32, dev_warp_name_cases, 0x800bde80, 23);
// The short level names the cases pick: four-byte strings, the one for levels
// past the table first.
constexpr u32 dev_short_name_other = 0x800efdd0, dev_short_names = 0x800efdd4, dev_short_name_count = 23;

// Menu text: bitmap-font glyphs with a drop shadow, placeholder expansion, decimals.
// The glyph's advance, 0 when the packet buffer had no room; the cursor stays.
GUEST_DECLARE(0x80061768, text_glyph_draw, (menu_text_state state, u32 code) -> u32);
// The width of the text with "#" and "^" expanded from the argument words; 0
// without scratch memory.
GUEST_DECLARE(0x800619c8, text_format_measure, (u32 text, u32 glyphs, u32 args) -> u32);
GUEST_DECLARE(0x80061bb4, text_draw_shadowed, (menu_text_state state, u32 string) -> void);
// Digits into the output cursor word (advanced); the count written.
GUEST_DECLARE(0x80061cb8, format_decimal, (u32 cursor, u32 value, u32 digits) -> u32);
constexpr u32 menu_text_heap_tag = 0x800be420;
constexpr u32 menu_text_scratch_size = 255;
GUEST_GLOBAL_ARRAY(u32, place_values, 0x800d86b8, 10);  // 1, 10, 100, ...

// Resource sets (resource_sets.cpp; record game/records/resource_set.h): two
// archive entries and a sound bank loaded and released as one unit, newest
// first on release. The audio status word, surface sounds, the new-game and
// end-of-game steps.
GUEST_DECLARE(0x8004c1a8, resource_set_release, (resource_set set) -> void);
GUEST_DECLARE(0x8004c1e4, resource_set_load, (resource_set set) -> void);
GUEST_DECLARE(0x8004c268, audio_flags_update, () -> void);
GUEST_DECLARE(0x8004c3dc, surface_sound_play, (s16 kind, collision_result hit) -> void);
GUEST_DECLARE(0x8004c4d0, surface_sound_play_current, (u32 kind) -> u32);  // kind 0..3; sound_play's result
GUEST_DECLARE(0x800529dc, player_inventory_reset, () -> void);
GUEST_DECLARE(0x80052a4c, player_resources_release, () -> void);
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
GUEST_DECLARE(0x8005dcbc, sky_reset, () -> void);
GUEST_DECLARE(0x8005dce8, sky_unload, () -> void);
GUEST_DECLARE(0x8005dcf0, sky_setup, (sky_descriptor descriptor) -> void);
GUEST_DECLARE(0x8005dd60, sky_clear, () -> void);
GUEST_DECLARE(0x8005dd80, sky_draw, () -> void);  // into the view view_gte_setup left; hooked by the runtime
GUEST_DECLARE(0x8005e9ec, sky_shown_set, (u32 shown) -> void);  // non-zero shows (only with sky data)
GUEST_DECLARE(0x8005ea28, sky_shown_get, () -> u32);            // 0 or 1
// The archive handler of entry type 11: relocates the loaded block; returns 0.
GUEST_DECLARE(0x8005ea40, sky_block_relocate, (u32, sky_block block) -> u32);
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
GUEST_DECLARE(0x80065f68, world_render_settings_load, (world_render_settings override_settings) -> void);
GUEST_DECLARE(0x800655e8, world_render_init, (u32 view) -> void);
GUEST_DECLARE(0x800656ec, world_render_shutdown, () -> void);
GUEST_DECLARE(0x8006572c, world_render_update, (u32 view) -> void);
GUEST_DECLARE(0x800657b4, world_render_draw, (render_view view) -> void);
GUEST_DECLARE(0x80065890, world_render_frame_setup, (render_view view) -> void);
constexpr u32 world_render_override_table = 0x800d86f0;    // world_render_settings by a zone's byte +52
constexpr u32 world_render_heap_tag = 0x800f0288;
constexpr u32 world_render_stub_argument = 0x800f0290;
GUEST_GP_GLOBAL(u16, world_depth_cue_mode, 2400, 0x800f0570);   // 6 with the world's depth cue on, else 0
GUEST_GLOBAL_ARRAY(u32, render_zone_list, 0x800fc84c, 8);

// The world renderer (world_view.cpp, visible_cells.cpp, world_mesh.cpp): the
// view's frustum and cone, the depth-cue tables, the visible cells of the map
// grid and the world mesh's packets.
GUEST_DECLARE(0x800660d8, world_view_setup, () -> void);  // frustum corners from projection and far distance
GUEST_DECLARE(0x80068448, view_cone_compute, () -> void);
GUEST_DECLARE(0x80068334, world_height_range_init, () -> void);  // lowest and highest vertex of the world mesh
GUEST_DECLARE(0x800674c8, depth_cue_tables_alloc, (u32 view) -> void);  // the world render view
GUEST_DECLARE(0x800675b8, depth_cue_tables_update, () -> void);  // from the fog range and the depth-cue offset
GUEST_DECLARE(0x80067590, depth_cue_tables_free, () -> void);
GUEST_DECLARE(0x800684c0, world_visible_cells_build, (u32 view, u32 most, u32 list) -> u32);  // -> count; marks the cells
GUEST_DECLARE(0x80069500, grid_edge_span_add, (s32 x0, s32 z0, s32 x1, s32 z1) -> void);  // grid coordinates
GUEST_DECLARE(0x8006769c, world_mesh_draw, (u32 mesh) -> void);
GUEST_GP_GLOBAL(s16, view_half_angle, 3096, 0x800f0828);        // vertical, 12-bit angle
GUEST_GP_GLOBAL(s32, world_min_y, 3104, 0x800f0830);            // of the world mesh's vertices
GUEST_GP_GLOBAL(s32, world_max_y, 3108, 0x800f0834);
GUEST_GP_GLOBAL(s32, frustum_corner_length, 3112, 0x800f0838);  // of corner ray 0
GUEST_GP_GLOBAL(u32, depth_cue_steps_address, 2404, 0x800f0574);  // the palette step table
GUEST_GLOBAL_ARRAY(u32, mesh_draw_save_area, 0x800f9e10, 9);    // the mesh renderer's caller's s0-s7, fp
GUEST_GLOBAL_ARRAY(s16, row_span_min, 0x800f9e34, 64);          // per grid row; 32767 none
GUEST_GLOBAL_ARRAY(s16, row_span_max, 0x800f9eb4, 64);          // per grid row; -32768 none
GUEST_GLOBAL(world_render_aux, world_render_aux_values, 0x800f9f34);
constexpr u32 depth_cue_heap_tag = 0x800be4fc;
constexpr u32 world_render_aux_data = 0x800cc050;
constexpr u32 cell_view_scratch_matrix = 0x1f800034;  // the cell test's projection, built in the scratchpad
// The subdivision tables in the game's data: parent pairs and vertex routes.
constexpr u32 quad_parent_pairs = 0x800d8728, triangle_parent_pairs = 0x800d875a;
constexpr u32 quad_2x2_routes = 0x800d8774, quad_4x4_routes = 0x800d87e0;
constexpr u32 triangle_2x2_routes = 0x800d890c, triangle_4x4_routes = 0x800d8954;

// Floors under objects and points (floor_finding.cpp). Heights grow
// downwards: the smaller y is the higher contact.
// The contact nearest in height to the point (a long_vector, or the object's
// position when 0): a collision_result in ground_contacts, or 0.
GUEST_DECLARE(0x80069fc4, floor_under_point_find, (u32 object, u32 point) -> u32);
// After a move: the floor under the new position (long_vector, read and
// written) within the span from the reference position (short_vector); the
// velocity's word +4 is the vertical speed. The ground_follow:: bits.
GUEST_DECLARE(0x8006a108, object_ground_follow, (u32 object, u32 position, u32 reference, u32 velocity) -> u32);
// The choice among the n sorted contacts, on ground_follow_scratch.
GUEST_DECLARE(0x8006a574, ground_contact_select, (game_object object, u32 count, u32 unused, u32 velocity) -> u32);
GUEST_DECLARE(0x8006ae2c, ground_contact_slope_set, (collision_result contact) -> void);
// Moves the probe point off the chosen slope toward the target height.
GUEST_DECLARE(0x8006aed8, ground_probe_slide, (short_vector probe, s32 target) -> void);
GUEST_GP_GLOBAL(short_vector, floor_query_point, 3116, 0x800f083c);
GUEST_GLOBAL(ground_follow_work, ground_follow_scratch, 0x800f9f54);
// Result bits of object_ground_follow and ground_contact_select.
namespace ground_follow {
constexpr u32 found = 0x1, placed = 0x2, held = 0x4, steep_floor = 0x8, surface_in_span = 0x10,
              nothing_below = 0x20, surface_reached = 0x40, surface_above = 0x80, steep_ceiling = 0x200,
              below_steep_floor = 0x400;
}
// Contact flag bits that steer the choice.
namespace contact_bits {
constexpr u32 ceiling = 0x20, level_surface = 0x40000, unheld_floor = 0x20000000;
constexpr u32 wall_mark = 0x20000;  // set on a wall while the probe's second segment passes it
}
constexpr u32 slope_45_degrees = 512;

// Keeping objects out of walls (world_probe.cpp): one segment per probe
// point of the object's variant; the correction (short_vector) is written,
// the union of the walls' flags into the word at flags_out. 1 on any hit.
GUEST_DECLARE(0x8006a940, object_world_probe, (u32 object, u32 correction, u32 flags_out) -> u32);
// Centres the object between facing walls of the last probe (correction: short_vector).
GUEST_DECLARE(0x8006b018, contact_pairs_process, (u32 object, u32 correction) -> void);
GUEST_GP_GLOBAL(u32, wall_contact_count, 3124, 0x800f0844);
constexpr s16 contact_paired = -1;  // collision_result +22 of a contact already paired

// Trigger zones of the current area (trigger_zones.cpp). A point is three s32.
// with_unlisted 1 also takes zones with flag 0x200; the count written, smallest zone first.
GUEST_DECLARE(0x8007d5f4, zones_find_at_point,
              (u32 point, u32 flag_mask, u32 out_list, u32 capacity, u32 with_unlisted) -> u32);
GUEST_DECLARE(0x8007d898, zone_contains_point, (u32 point, zone target) -> u32);  // 1 inside
// The zone around a point (three s32); the disc's code. a1 = 0x100 in the
// zone effect object's call. -> the zone or 0
GUEST_IMPORT(0x8007d4f0, zone_around_point, (u32 point, u32 options) -> u32, disc_code);
GUEST_DECLARE(0x8007da44, zone_find_at_point, (u32 point, u32 kind) -> u32);  // the zone or 0
// id: its low 11 bits; mode 1 current area, 2 area, 3 all, 4 all but the
// current, 5 all but area; the zone or 0.
GUEST_DECLARE(0x8007db28, zone_find_by_id, (u32 id, u32 mode, u32 area) -> u32);
// minimum, maximum: three s32 each, written.
GUEST_DECLARE(0x8007dc6c, zone_bounds_compute, (zone target, u32 minimum, u32 maximum) -> void);
GUEST_DECLARE(0x8007de40, zone_portal_find, (u32 area) -> u32);  // the zone leading into the area, or 0
GUEST_GLOBAL_ARRAY(u16, zone_corner_signs, 0x800dafe8, 8);  // bit 2 negates x, 4 y, 8 z
constexpr u32 zone_candidates_max = 8;
namespace zone_shape {
constexpr u16 box = 0x1, cylinder = 0x2, sphere = 0x4, link = 0x80, unlisted = 0x200;
}
constexpr u8 zone_link_followed = 0x5;  // both bits in byte +55 of a link zone

// Level effect handlers of the current area (level_effects.cpp).
GUEST_DECLARE(0x8007df7c, level_effects_install, () -> void);
GUEST_DECLARE(0x8007e180, level_effects_shutdown, () -> void);
GUEST_DECLARE(0x8007e1cc, level_effects_draw, () -> void);
// The vertex motion controller list (game/main/scripts/vertex_controllers.cpp).
GUEST_DECLARE(0x80090930, controller_list_init, () -> void);
GUEST_DECLARE(0x80090944, controller_list_clear, () -> void);
GUEST_DECLARE(0x800909ac, controller_list_update, () -> void);
GUEST_GLOBAL(level_effects_state, level_effects, 0x800fc86c);
constexpr u32 level_handler_words = 4;  // each list: handlers ended by a zero word
GUEST_GLOBAL_ARRAY(u32, level_shutdown_handlers, 0x800fc87c, 4);
GUEST_GLOBAL_ARRAY(u32, level_draw_handlers, 0x800fc88c, 4);
GUEST_GP_GLOBAL(u32, level_feature_bits, 3128, 0x800f0848);
GUEST_GLOBAL_ARRAY(u32, controller_list_head, 0x800fe9a0, 2);  // previous, next; empty: both the head
// Built-in handlers (the ambient particles' and the animator runner's
// shutdown run in the interpreter).
constexpr u32 ambient_particles_draw = 0x8008f2c4, ambient_particles_shutdown = 0x8008f24c;
GUEST_INTERPRETED(ambient_particles_draw, ambient_particles_draw, disc_code, "the ambient particle field's draw handler");
GUEST_INTERPRETED(ambient_particles_shutdown, ambient_particles_shutdown, disc_code,
                  "the ambient particle field's shutdown handler");
constexpr u32 value_animators_draw = 0x8007e720, value_animators_shutdown = 0x8007e260;

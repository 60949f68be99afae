// HUD, inventory and screen overlays.
#pragma once
#include "game/records/item_definition.h"
#include "game/records/blink_icon_state.h"
#include "game/records/hud_timer_record.h"
#include "game/records/loading_text_state.h"
#include "game/records/text_cursor.h"
#include "game/records/guest_global.h"
#include "game/records/help_hint.h"
#include "game/records/help_state.h"
#include "game/records/hud_element.h"
#include "game/records/hud_model_descriptor.h"
#include "game/records/hud_text.h"
#include "game/records/message_list.h"
#include "game/records/hud_gauge.h"
#include "game/records/weapon_panel_record.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8003baa0, help_state_save, (help_save_block block) -> void);  // the 276-byte "HELP" block
GUEST_DECLARE(0x8003bb34, help_state_load, (help_save_block block) -> void);

GUEST_DECLARE(0x8001068c, loading_screen_begin, (u32 show) -> void);  // 1: the level's loading text
GUEST_DECLARE(0x800107fc, loading_screen_load, (u32 entry) -> void);  // an archive entry
GUEST_DECLARE(0x80010968, loading_screen_finish, (u32 wait) -> void);  // 1: until the text ends or is confirmed
GUEST_DECLARE(0x8003a2b8, overlay_scripts_init, () -> void);
GUEST_DECLARE(0x8003a324, overlay_script_start, (u32 script, u32 view, u32 ot_entry) -> u32);  // view: a render view -> node or 0
GUEST_DECLARE(0x8003b5f8, list_node_unlink_free, (u32 node) -> void);  // a node of a circular {next, prev} list
GUEST_DECLARE(0x8003a2cc, overlay_scripts_clear, () -> void);
GUEST_DECLARE(0x8003a478, overlay_scripts_draw, () -> void);
GUEST_DECLARE(0x8003b828, help_hints_reset, () -> void);
GUEST_DECLARE(0x8003bbac, hud_load, () -> void);
GUEST_DECLARE(0x8003bbb4, hud_init, () -> void);
GUEST_DECLARE(0x8003bd18, hud_shutdown, () -> void);
GUEST_DECLARE(0x8003bdfc, hud_draw, () -> void);
GUEST_DECLARE(0x8003dd50, message_queue_push, (s16 text, s16 parameter, u32 argument) -> void);
GUEST_DECLARE(0x800478dc, item_query, (u32 item) -> s32);  // -1 not owned, 0 empty, 1 available
GUEST_DECLARE(0x80047bbc, ammo_counter_ptr, (u32 item, u32 which) -> u32);  // which 0: ammunition, 1: loaded shots -> u16 address
GUEST_DECLARE(0x800475c8, items_reset, () -> void);  // every item to its initial count
GUEST_DECLARE(0x80047644, inventory_init, () -> void);
GUEST_DECLARE(0x80047694, items_level_end, () -> void);
GUEST_DECLARE(0x80047700, inventory_shutdown, () -> void);
GUEST_DECLARE(0x80047c5c, inventory_screen_open, () -> void);
GUEST_DECLARE(0x8003c048, hud_element_open, (s16 element) -> void);  // 0..15
GUEST_DECLARE(0x80047728, item_add, (u32 item, s32 count) -> void);
GUEST_DECLARE(0x8003de7c, message_prompt_set, (s16 text, s16 parameter, u32 argument) -> void);  // shown for one frame
GUEST_DECLARE(0x80047e68, inventory_screen_close, () -> void);
GUEST_DECLARE(0x80048288, inventory_screen_update, () -> void);

GUEST_GLOBAL_ARRAY(item_definition, item_definitions, 0x800cd70c, 211);
constexpr u32 item_count = 211;  // ids 0..210
// The item states of the weapon_inventory record (+36 + 4n), as the HUD and
// the inventory read them.
GUEST_GLOBAL_ARRAY_VIEW(item_state, item_states, 0x800f38f8, 211, weapon_inventory);
GUEST_GP_GLOBAL_VIEW(s16, message_list_latest, 14056, 0x800f32f8, message_list);  // a field of the on-screen message list
GUEST_GLOBAL_ARRAY(help_hint, help_hint_table, 0x800cc528, 16);
constexpr u32 help_hint_count = 16;

// Cutscene neighbours.
GUEST_DECLARE(0x80047588, status_text_draw, () -> void);  // the skip prompt
GUEST_GP_GLOBAL(u32, hud_flags, 2560, 0x800f0610);
constexpr u32 hud_cutscene = 0x100;  // the HUD hides while a cutscene runs

// HUD services used by the player and its weapons.
GUEST_DECLARE(0x80040f98, weapon_hud_select, (u32 weapon) -> void);  // 0..6, 6 none
GUEST_DECLARE(0x80040ed8, weapon_owned_mask_update, () -> void);
GUEST_DECLARE(0x800477f4, item_use, (u32 item, s32 units, u32 mode, u32 argument) -> void);  // mode 1: run the use handler with argument
constexpr u32 hud_station_view = 0x200, hud_scope_view = 0x400;  // set by the scope view

// HUD elements opened and closed by other modules (the scope view's is 15).
GUEST_DECLARE(0x8003c0a8, hud_element_close, (s16 element) -> void);
// The HUD countdown: read (argument 0) answers the running count or -1 when
// none runs; start takes the count, 10, 9, 1 and the routine called when it
// runs out.
GUEST_IMPORT(0x8003c18c, hud_countdown_read, (u32 which) -> s32, disc_code);
GUEST_IMPORT(0x8003c134, hud_countdown_start, (s32 count, u32 a, u32 b, u32 c, u32 expiry) -> void, disc_code);
constexpr u32 hud_element_scope = 15;
// The HUD's second render view (bit 0 of its flags hides it). The scope view
// shows it on every mode change and sets the halfword to -4 (scope) or 1
// (station).
GUEST_GP_GLOBAL(u32, text_window, 2564, 0x800f0614);
GUEST_GP_GLOBAL_VIEW(s16, hud_scope_value, 14378, 0x800f343a, target_lock);

// ---- The element framework ---------------------------------------------------
// Handlers are code addresses of the element table; they take no arguments
// and find their element in current_hud_element.
GUEST_DECLARE(0x8003c02c, hud_fade_start, (s16 target, s16 steps) -> void);  // on current_hud_element
GUEST_GLOBAL_ARRAY(hud_element, hud_elements, 0x800cc6f0, 16);
constexpr u32 hud_element_count = 16;
GUEST_GP_GLOBAL(u32, current_hud_element, 2544, 0x800f0600);
GUEST_GP_GLOBAL(hud_model_handles, hud_layer_light, 2552, 0x800f0608);
// The view items of the HUD layer's two direction nodes. (The layer itself is
// hud_view, 0x800f0618, in game_flow_decl.h.)
GUEST_GLOBAL_ARRAY(u32, hud_direction_items, 0x800f061c, 2);
constexpr u32 hud_layer_descriptor = 0x800cc6a8;
constexpr u32 hud_light_directions = 0x800cc6e0, hud_light_vectors = 0x800cc6d0;  // 3 x s16, 8 bytes apart
constexpr u32 hud_colour_ramp = 0x800dbb24;
constexpr u32 hud_fade_steps = 15;
constexpr u32 hud_text_window_width = 148, hud_text_window_height = 160;
// The game-mode word of the game flow: non-zero opens element 14; 2 changes the badge.
GUEST_GP_GLOBAL_VIEW(u32, game_mode_word, 18024, 0x800f4278, demo);  // demo +4
constexpr u32 hud_element_always = 0, hud_element_mode = 14, hud_element_standing = 11;

// ---- Drawing primitives ------------------------------------------------------
// Each builds one primitive at the packet write position and links it at the
// head of entry 1 of the HUD layer's ordering table: the primitive, or 0
// without room. A colour word's top byte below 0x80 draws semi-transparent.
// A filled bar of the colour at (x, y), used by the front end's options page.
GUEST_IMPORT(0x8003c27c, screen_bar_draw, (s32 x, s32 y, s32 width, s32 height, u32 colour) -> void, disc_code);
GUEST_DECLARE(0x8003c3f4, hud_sprite_draw, (s16 x, s16 y, u32 slot, u32 colour) -> u32);
GUEST_DECLARE(0x8003c588, hud_shade_rect_draw, (s16 x, s16 y, s16 width, s16 height, u32 colour) -> u32);
GUEST_DECLARE(0x8003c724, hud_sprite_stretch_draw,
              (s16 x, s16 y, s16 width, s16 height, u32 slot, u32 colour) -> u32);
constexpr u32 hud_ot_index = 1;

// ---- Shared set-up handlers, the mode badge, the number reader ---------------
GUEST_DECLARE(0x8003db74, element_fade_alloc, () -> void);
GUEST_DECLARE(0x8003dba0, element_fade_free, () -> void);
GUEST_DECLARE(0x8003dd18, element_open_timed, () -> void);
GUEST_DECLARE(0x8003dbcc, mode_badge_draw, () -> void);
// The address of a text pointer: the number at it; the pointer moves past the digits.
GUEST_DECLARE(0x8003d608, text_number_read, (u32 text_pointer) -> u32);
constexpr u32 element_fade_tag = 0x800efd30;
constexpr u32 badge_font = 0x800cc9a4, badge_text = 396, badge_slot = 73;
constexpr s16 badge_x = 360, badge_y = 16;

// ---- The typed text box ------------------------------------------------------
GUEST_DECLARE(0x8003c978, hud_text_set, (hud_text box, u32 text) -> void);
GUEST_DECLARE(0x8003c9e8, hud_text_draw, (u32 ot_entry, hud_text box) -> void);
// The two tables of text codes, by letter 'C'..'w': one for typing, one for drawing.
GUEST_GLOBAL_ARRAY(u32, text_typing_codes, 0x800bd990, 53);
GUEST_GLOBAL_ARRAY(u32, text_drawing_codes, 0x800bda68, 53);
constexpr u8 text_code_first = 'C', text_code_last = 'w', text_code_mark = '#';
constexpr u32 hud_default_colour = 0x800db988;  // colour word 42
constexpr u32 hud_glyph_block_bytes = 3608;
// The case labels of the two code switches, as the tables' words name them
// (still to be confirmed against the executable's tables). While either table
// holds any other word, hud_text_draw runs as the game's own code.
namespace text_code_label {
constexpr u32 typing_skip = 0x8003cb54, typing_skip_number = 0x8003cb60, typing_end = 0x8003cb84,
              typing_insert = 0x8003cb90, typing_capitals_on = 0x8003cbd8, typing_capitals_off = 0x8003cbec,
              typing_none = 0x8003cc00;
constexpr u32 drawing_colour = 0x8003cdf0, drawing_newline = 0x8003ce2c, drawing_paragraph = 0x8003ce50,
              drawing_tab = 0x8003ce78, drawing_capitals_on = 0x8003cea8, drawing_capitals_off = 0x8003ceb8,
              drawing_blink = 0x8003cec8, drawing_insert = 0x8003cf38, drawing_skip = 0x8003cf64,
              drawing_none = 0x8003cf6c;
}  // namespace text_code_label

// ---- Help hints --------------------------------------------------------------
GUEST_DECLARE(0x8003b870, help_hint_cancel, () -> void);
GUEST_DECLARE(0x8003b898, help_hints_update, () -> void);
GUEST_DECLARE(0x8003b9e8, help_hint_show, (u32 hint) -> void);
GUEST_DECLARE(0x8003ba40, help_hint_dismiss, (help_state_record state, u32 mark) -> void);
GUEST_GP_GLOBAL(help_state_record, help_state, 13892, 0x800f3254);
// The hint page entry: level code calls it with (help state, page); it runs
// as the game's code in the interpreter.
constexpr u32 help_hint_page_entry = 0x8003ba68;
GUEST_INTERPRETED(help_hint_page_entry, help_hint_set_page, disc_code, "the help hint's page routine");
namespace hint_mode {
constexpr u32 probe = 0, showing = 1;
}

// ---- On-screen messages ------------------------------------------------------
GUEST_DECLARE(0x8003de94, message_list_open, () -> void);
GUEST_DECLARE(0x8003deec, hud_messages_draw, () -> void);
GUEST_GP_GLOBAL(message_list_record, message_list, 14008, 0x800f32c8);
constexpr u32 message_font = 0x800cc9c4, hint_font = 0x800cc9e4;
constexpr u32 hint_layout_state = 0x800fe9f4;  // the text library's plain layout state
constexpr s16 hint_text_none_id = 1213;        // a hint page that shows nothing
constexpr u32 hint_box_fill_colour = 49, hint_box_border_colour = 47;  // colour-table entries

// ---- Items -------------------------------------------------------------------
GUEST_DECLARE(0x8004b04c, item_acquire, (u32 item) -> void);  // once, with its pick-up message
// Takes an objective item back (the game's own code, an entry after item_acquire).
GUEST_IMPORT(0x8004b0cc, item_remove, (u32 item) -> void, disc_code);
// The objective item taken back on a failed ending (the game's own code); no result read.
GUEST_IMPORT(0x8004b140, item_remove_failed, (u32 item) -> void, disc_code);
// The item routine after item_remove (the game's own code); no result read.
GUEST_IMPORT(0x8004b1b4, item_state_routine, (u32 item) -> void, disc_code);
// A case label by kind; each case loads one counter's address (or the
// scratch counter's, or 0), which ammo_counter_ptr reads from its code.
GUEST_GLOBAL_ARRAY(u32, ammo_counter_table, 0x800bdc7c, 19);
GUEST_GP_GLOBAL(u16, ammo_scratch_counter, 2684, 0x800f068c);
GUEST_GP_GLOBAL(u32, inventory_list_count, 352, 0x800efd70);
constexpr u32 status_font = 0x800cd078, status_text = 808;
constexpr s16 pick_up_message = 847, pick_up_parameter = 42;

// ---- Weapon panel ------------------------------------------------------------
GUEST_DECLARE(0x800410dc, weapon_cycle_next, () -> void);
GUEST_DECLARE(0x80040e90, weapon_panel_open, () -> void);   // element handlers
GUEST_DECLARE(0x800406a8, weapon_panel_reset, () -> void);
GUEST_DECLARE(0x800406bc, weapon_panel_draw, () -> void);
GUEST_GLOBAL(weapon_panel_record, weapon_panel, 0x800ccc78);
GUEST_GLOBAL_ARRAY(weapon_text_position, weapon_text_positions, 0x800ccc5c, 7);
constexpr u32 weapon_panel_font = 0x800ccc3c;  // font descriptor; the panel writes +12, +14, +28
constexpr u32 weapon_panel_colour = 0x800db98c, weapon_panel_warning_colour = 0x800db9b8;  // R, G, B bytes
constexpr u32 weapon_change_sound = 0x800d2ca8;
constexpr u32 weapon_two_counters_format = 0x800efd3c, weapon_one_counter_format = 0x800efd44;
constexpr u32 weapon_none = 6;  // no weapon in hand
constexpr u16 weapon_none_icon = 89;
constexpr u32 weapon_cycle_action = 4, weapon_panel_claim = 8;
// Character event and state bits during which an empty hand shows no panel.
constexpr u32 weapon_panel_hidden_bits = 0x341c0780;

// ---- Gauges ------------------------------------------------------------------
GUEST_DECLARE(0x8003f184, gauge_frame_draw, (u32 rectangle, u32 gap) -> void);  // gauge_rect, gauge_gap or 0
GUEST_DECLARE(0x8003f710, gauge_bar_draw, (u32 rectangle, s16 fill, s16 target, u32 gap, u16 options) -> void);
GUEST_DECLARE(0x8003e7e4, gauge_setup, () -> void);  // element handlers
GUEST_DECLARE(0x8003e7fc, gauge_release, () -> void);
GUEST_DECLARE(0x8003e8d0, gauge_open, () -> void);
GUEST_DECLARE(0x8003ec5c, gauge_close, () -> void);
GUEST_DECLARE(0x8003e864, gauge_element_draw, () -> void);
GUEST_DECLARE(0x8003eca8, gauge_draw, (hud_gauge gauge) -> void);
GUEST_DECLARE(0x80040088, gauge_top_draw, () -> void);
GUEST_DECLARE(0x800400cc, gauge_with_item_boxes_draw, () -> void);
GUEST_DECLARE(0x80040258, gauge_update_alt1, () -> void);
GUEST_DECLARE(0x80040278, gauge_update_alt2, () -> void);
GUEST_DECLARE(0x80040298, hud_handler_none, () -> void);
GUEST_DECLARE(0x800402a0, hud_element_self_close, () -> void);
constexpr u32 gauge_label_font = 0x800cca04, gauge_value_format = 0x800efd38;
constexpr u32 gauge_segments_tag = 0x800bdb3c;
constexpr u32 gauge_top = 0x800cca24, gauge_with_boxes = 0x800cca5c;  // hud_gauge records of game data
constexpr u32 gauge_box_item = 2;

// ---- The level loading screen and its typed text -----------------------------
GUEST_DECLARE(0x80011850, loading_scanlines_draw, () -> void);  // also counts the loading frame
GUEST_DECLARE(0x80010cd4, loading_text_start, (u32 text, u32 heading) -> void);  // the text is wrapped in place
GUEST_DECLARE(0x80010d6c, loading_text_draw, () -> void);  // one loading frame: draws, then types a step
GUEST_DECLARE(0x80011518, loading_text_draw_range, (u32 from, u32 to, u32 colour) -> void);
GUEST_DECLARE(0x80011694, text_line_next, (u32 line) -> u32);  // the line itself on the last line
GUEST_DECLARE(0x800116d0, text_line_prev, (u32 line, u32 text) -> u32);
GUEST_DECLARE(0x8001170c, text_wrap, (u32 text) -> void);  // spaces to newlines within the box width
GUEST_GP_GLOBAL(u32, loading_screen_active, 16, 0x800efc20);
GUEST_GP_GLOBAL(u32, loading_text_shown, 20, 0x800efc24);
GUEST_GP_GLOBAL(loading_text_state, loading_text, 3316, 0x800f0904);
GUEST_GLOBAL(text_cursor, loading_text_cursor, 0x800bff84);      // its box comes with the game data
GUEST_GLOBAL_ARRAY(u16, loading_heading_ids, 0x800bffa4, 4);      // text id by heading variant, 0 none
// What a character after "<" does when the text is drawn, by character '<'..'w'.
GUEST_GLOBAL_ARRAY(u32, loading_text_codes, 0x800bcf0c, 60);
constexpr u8 loading_code_first = '<', loading_code_last = 'w';
namespace loading_code_label {
constexpr u32 draw = 0x80011590, skip = 0x800115ac, skip_number = 0x800115c0, none = 0x800115d4;
}
constexpr u32 loading_text_colour = 42, loading_highlight_colour = 43;  // colour-table entries
constexpr u32 loading_heading_format = 0x800efc30;
constexpr u32 loading_click_sound = 0x800d2ddc;
constexpr u32 loading_read_failed_format = 0x800bce94, loading_checksum_format = 0x800bcec4;
constexpr u32 loading_scroll_format = 0x800bcee8, loading_confirm_format = 0x800bcef8;
constexpr u32 loading_mode_text = 1015, loading_confirm_text = 1016, loading_scroll_text = 1017;
constexpr u32 loading_filler_tag = 0x800efc28;
constexpr u32 loading_packet_bytes = 0x11000;
constexpr u32 loading_filler_margin = 0x110a0;  // the packet buffer and its headers above the filler

// ---- The blinking icon element -----------------------------------------------
GUEST_DECLARE(0x8003d678, blink_icon_setup, () -> void);
GUEST_DECLARE(0x8003d698, blink_icon_clear, () -> void);
GUEST_DECLARE(0x8003db24, blink_icon_open, () -> void);
GUEST_DECLARE(0x8003d6b8, blink_icon_draw, () -> void);
GUEST_GLOBAL(blink_icon_state, blink_icon, 0x800cc990);
constexpr u32 blink_icon_sound = 0x800d2df8;
constexpr u32 blink_icon_slot = 75, blink_icon_top_slot = 76;
constexpr u32 blink_icon_colour_a = 42, blink_icon_colour_b = 44;  // colour-table entries

// ---- The countdown clock -----------------------------------------------------
GUEST_DECLARE(0x800402bc, hud_timer_draw, () -> void);
GUEST_GP_GLOBAL(hud_timer_record, hud_timer, 14236, 0x800f33ac);
constexpr u32 hud_timer_font = 0x800ccc1c;
constexpr u16 hud_timer_colour = 3, hud_timer_warning_colour = 17;

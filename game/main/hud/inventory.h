// Scripted 2-D overlays and the inventory screen with its list, item models
// and pages.
#pragma once
#include "game/declarations/main/hud/hud.h"
#include "game/records/overlay_node.h"
#include "runtime/core/events.h"

// ---- Scripted overlays -------------------------------------------------------
GUEST_DECLARE(0x8003a4dc, overlay_script_run, (u32 node) -> void);
// Writes one 32-byte arrow at the cursor word's packet and advances the word.
GUEST_DECLARE(0x8003b630, overlay_arrow_draw,
              (u32 cursor, s16 x, s16 y, s16 size, s32 angle, s16 scale, u32 colour) -> void);
GUEST_GP_GLOBAL(list_link, overlay_list, 13800, 0x800f31f8);
GUEST_GLOBAL_ARRAY(u32, overlay_handler_table, 0x800bd950, 16);  // handler label by opcode
GUEST_GLOBAL_ARRAY(u8, overlay_command_sizes, 0x800cc4cc, 16);   // packet bytes by opcode
constexpr u32 overlay_node_tag = 0x800efd20;
constexpr u32 overlay_font_glyphs = 0x800cc4bc;
constexpr u32 overlay_arrow_matrix = 0x1f800034;  // scratchpad work matrix
// The longest script walked; a script without its end marker stops here.
constexpr u32 overlay_script_limit = 256;

// The handler labels the overlay runner knows; any other table word runs as
// the game's code.
namespace overlay_label {
constexpr u32 panel = 0x8003a6b0, box_a = 0x8003a8c0, box_b = 0x8003a934, frame_a = 0x8003a9a8,
              frame_b = 0x8003ad24, rule_a = 0x8003b0a0, rule_b = 0x8003b0e0, double_rule_a = 0x8003b184,
              double_rule_b = 0x8003b264, arrow_left = 0x8003b3a0, arrow_right = 0x8003b3ec,
              arrow_up = 0x8003b464, arrow_down = 0x8003b4d8, none = 0x8003b548;
}
// Colour words of the overlays (entries of the colour table).
constexpr u32 overlay_colour_panel = 0x800db8e0, overlay_colour_arrow = 0x800db988,
              overlay_colour_line_a = 0x800db99c, overlay_colour_line_b = 0x800db9a0,
              overlay_colour_box_b = 0x800db9a4, overlay_colour_panel_top = 0x800db9a8,
              overlay_colour_box_a = 0x800db9ac;
// The packet bytes a known label writes, -1 for an unknown one.
s32 overlay_label_bytes(u32 label);

// ---- Inventory screen ----------------------------------------------------------
#include "game/records/hud_model_descriptor.h"
#include "game/records/inventory_screen_record.h"
GUEST_DECLARE(0x80047fc4, inventory_page_enter, (s16 page) -> void);  // 0..4
GUEST_DECLARE(0x800481f0, inventory_page_leave, (s16 page) -> void);
GUEST_DECLARE(0x8004aebc, inventory_list_build, (u32 mask) -> u32);  // category mask -> count
GUEST_DECLARE(0x80049b9c, inventory_list_update, (u32 kind, u32 row_height, u32 selection) -> u32);  // -> list_flags
GUEST_DECLARE(0x80049a20, inventory_highlight_step, () -> void);
GUEST_DECLARE(0x8004ab10, inventory_count_draw, (s32 number, s16 y) -> void);
GUEST_DECLARE(0x8004ab6c, inventory_models_create, () -> u32);  // 1: allocated
GUEST_DECLARE(0x8004ace8, inventory_models_free, () -> void);
// Use handlers of the item table.
GUEST_DECLARE(0x8004ad50, item_combine_use, (u32 part, u32 definition) -> void);
GUEST_DECLARE(0x80047a48, item_use_announce, (u32 item, u32 unused) -> void);
GUEST_DECLARE(0x80047b20, item_use_full_heal, (u32 item, u32 unused) -> void);

GUEST_GP_GLOBAL(inventory_screen_record, inventory_screen, 14608, 0x800f3520);
GUEST_GLOBAL_ARRAY(u8, inventory_list_items, 0x800f358c, 160);  // count: inventory_list_count; room up to near_cell_list
GUEST_GP_GLOBAL(s16, last_acquired_item, 2708, 0x800f06a4);
GUEST_GP_GLOBAL(hud_model_handles, inventory_view_handles, 2700, 0x800f069c);
GUEST_GP_GLOBAL(u8, page_left_countdown, 364, 0x800efd7c);
GUEST_GP_GLOBAL(u8, page_right_countdown, 365, 0x800efd7d);
GUEST_GP_GLOBAL(u8, page_left_delay, 366, 0x800efd7e);
GUEST_GP_GLOBAL(u8, page_right_delay, 367, 0x800efd7f);
GUEST_GP_GLOBAL(u32, inventory_models, 344, 0x800efd68);  // the model block, 0 none
GUEST_GP_GLOBAL(u16, list_repeat_countdown, 368, 0x800efd80);
GUEST_GLOBAL_ARRAY(u32, row_text_args, 0x800f0694, 2);
GUEST_GLOBAL_ARRAY(u8, time_text, 0x800f3500, 11);

constexpr u32 inventory_claim = 7;
constexpr u32 inventory_view_descriptor = 0x800cd098;
constexpr u32 inventory_base_script = 0x800cd0c0, inventory_page_scripts = 0x800cd5b8,
              inventory_highlight_script = 0x800cd5cc;
constexpr u32 page_script_weapons = 0x800cd114, page_script_items = 0x800cd204, page_script_voice = 0x800cd30c,
              page_script_texts = 0x800cd414, page_script_inset = 0x800cd504;
// Direct input records of the action table.
constexpr u32 list_up_action = 0x800ccd3c, list_down_action = 0x800ccd5c, page_left_action = 0x800ccd7c,
              page_right_action = 0x800ccd9c, history_action = 0x800ccdbc;
constexpr u32 inventory_binding_recentre = 1, inventory_binding_zoom_in = 12, inventory_binding_zoom_out = 13;
constexpr u32 move_sound = 0x800d2da4, tick_sound = 0x800d2ddc;
constexpr u32 inventory_models_tag = 0x800bdc60;
constexpr u32 row_font = 0x800cd654, count_font = 0x800cd674, row_format = 0x800bdc54, count_format = 0x800efd84;
constexpr u32 voice_name_table = 0x800d3ff4;
constexpr u32 separator_colour = 0x800db9a0;
constexpr u32 weapon_heading_font = 0x800cd614, weapon_line_font = 0x800cd634;
constexpr s16 inventory_row_height = 29;
namespace inventory_page {
constexpr s16 weapons = 0, items = 1, voice = 2, texts = 3, inset = 4, count = 5;
}

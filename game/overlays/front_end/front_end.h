// The front end: the code image `gt` that the game loads in its front-end
// state (title, main list, options) and drops before a level. Entry words 0,
// 1 and 2 of the image are gt_init, gt_main_loop and gt_shutdown; the game's
// flow calls them through frontend_load, frontend_run and frontend_unload.
//
// Every function and data word is the image's base plus an offset. Functions
// without a native body yet are imports: a call runs the image's own code.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/overlay_list_decl.h"
#include "game/records/gt_list.h"
#include "game/records/gt_state.h"
#include "game/records/guest_global.h"

// ---- Functions -----------------------------------------------------------------

GUEST_OVERLAY_DECLARE(gt, 0x64, gt_text_draw_id, (u32 font, u32 text_id) -> void);
GUEST_OVERLAY_DECLARE(gt, 0x98, gt_init, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x3c4, gt_shutdown, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x468, gt_main_loop, () -> u32);  // -> 0
// The case entries of the loop's state switch: a state's handler, then the
// rest of the loop on the loop's own frame and registers (the image's loop
// jumps to them; the native loop runs the handlers in place).
GUEST_OVERLAY_DECLARE(gt, 0x560, gt_case_text_set, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0x60c, gt_case_opening, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0x6d0, gt_case_title, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0x7a8, gt_case_main_list, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0x84c, gt_case_new_game, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0x85c, gt_case_menu_wait, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0x8c4, gt_case_options_list, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0xaf0, gt_case_sound_options, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0xdb0, gt_case_screen_position, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0xfc0, gt_case_vibration, () -> u32);
GUEST_OVERLAY_DECLARE(gt, 0x1218, gt_list_cursor_update, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x14e4, gt_option_adjust, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x17a4, gt_level_start_request, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x17d0, gt_idle_timeout, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x1814, gt_frame_draw, () -> void);
// The frame draw's common tail, entered on gt_frame_draw's own frame: the
// list panel, the fade step and gt_frame_draw's return.
GUEST_OVERLAY_DECLARE(gt, 0x1a84, gt_frame_draw_tail, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x1b58, gt_display_flip, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x1f90, gt_text_panel_draw, (gt_list list, u32 mode) -> void);  // mode: text_draw_string's
GUEST_OVERLAY_DECLARE(gt, 0x2310, gt_options_draw, (gt_list list) -> void);
GUEST_OVERLAY_DECLARE(gt, 0x2934, gt_scanlines_draw, () -> void);
GUEST_OVERLAY_DECLARE(gt, 0x2aa4, gt_drift_layers_draw, () -> void);

// The case entries in state order (the order of the loop's jump table).
inline constexpr u32 gt_case_rows[gt_states::count] = {
    gt_case_text_set::offset,     gt_case_opening::offset,      gt_case_title::offset,
    gt_case_main_list::offset,    gt_case_new_game::offset,     gt_case_menu_wait::offset,
    gt_case_options_list::offset, gt_case_sound_options::offset, gt_case_screen_position::offset,
    gt_case_vibration::offset,
};

// ---- Image data ------------------------------------------------------------------

// Entry words 0, 1, 2 (relocated addresses of gt_init, gt_main_loop, gt_shutdown).
IMAGE_VARIABLE(u32, gt_entry_init, gt_image, 0x00);
IMAGE_VARIABLE(u32, gt_entry_run, gt_image, 0x04);
IMAGE_VARIABLE(u32, gt_entry_shutdown, gt_image, 0x08);
// The loop's state switch: ten relocated handler addresses.
inline constexpr u32 gt_state_jump_table = 0x0c;
static_assert(image_fits<u32>(gt_image, gt_state_jump_table, gt_states::count));
// The frame draw's switch: ten relocated case targets, one per state.
inline constexpr u32 gt_draw_jump_table = 0x3c;
static_assert(image_fits<u32>(gt_image, gt_draw_jump_table, gt_states::count));
inline constexpr u32 gt_controller_name = 0x34;  // string of at most 8 bytes with its NUL
// The case targets of the frame draw (offsets into the image).
namespace gt_draw_case {
constexpr u32 list_panel = 0x1940, title_texts = 0x1958, scanlines_only = 0x1998, second_title_texts = 0x19a8,
              options_page = 0x19e8, plain_texts = 0x1a50, panel_only = 0x1a84, vibration_line = 0x1a9c,
              nothing = 0x1b38;
}
IMAGE_VARIABLE(u32, gt_idle_limit, gt_image, 0x3068);      // passes without a button before the idle routine
IMAGE_VARIABLE(gt_list, gt_first_list, gt_image, 0x3070);  // nine lists of gt_list::record_size bytes follow
IMAGE_VARIABLE(s32, gt_vibration_choice, gt_image, 0x3280);  // highlighted row: 1 vibration off
IMAGE_VARIABLE(gt_list, gt_stereo_mono_list, gt_image, 0x3304);
IMAGE_VARIABLE(gt_list, gt_main_list, gt_image, 0x30f4);  // highlighted row: 1 mono
IMAGE_VARIABLE(gt_list, gt_sound_options_list, gt_image, 0x3490);
// The lists of the options list, the screen page and the vibration page.
IMAGE_VARIABLE(gt_list, gt_options_list, gt_image, 0x3178);
IMAGE_VARIABLE(gt_list, gt_vibration_list, gt_image, 0x3388);
IMAGE_VARIABLE(gt_list, gt_screen_list, gt_image, 0x340c);
static_assert(0x3280 == 0x3070 + 4 * gt_list::record_size && 0x3304 == 0x3070 + 5 * gt_list::record_size &&
              0x3490 == 0x3070 + 8 * gt_list::record_size);
inline constexpr u32 gt_background_fade = 0x3514;  // fade descriptors (image data)
inline constexpr u32 gt_closing_fade = 0x3528;
// Font records of the fixed screen texts (32 bytes each, read by the text library).
inline constexpr u32 gt_font_heading = 0x353c, gt_font_title = 0x355c, gt_font_line = 0x357c,
                     gt_font_options = 0x359c;
static_assert(image_fits<u32>(gt_image, gt_font_options, 8));
// Field +28 of the line font: 3 while the controller asks for vibration off on its page, else 1.
IMAGE_VARIABLE(u16, gt_line_font_mode, gt_image, 0x3598);
IMAGE_VARIABLE(s16, gt_scroll_row, gt_image, 0x35bc);  // of the scrolling background, 1..240
IMAGE_VARIABLE(s16, gt_drift_x, gt_image, 0x35be);
IMAGE_VARIABLE(s16, gt_drift_y, gt_image, 0x35c0);
IMAGE_VARIABLE(s16, gt_drift_target_x, gt_image, 0x35c2);
IMAGE_VARIABLE(s16, gt_drift_target_y, gt_image, 0x35c4);
IMAGE_VARIABLE(s16, gt_drift_countdown, gt_image, 0x35c6);
IMAGE_VARIABLE(s16, gt_cursor_repeat, gt_image, 0x35c8);  // auto-repeat of the list cursor
IMAGE_VARIABLE(s16, gt_option_repeat, gt_image, 0x35cc);  // auto-repeat of the option changes
IMAGE_VARIABLE(gt_state, gt_status, gt_image, 0x35d4);
// The options as a page found them, put back by its restore: the effects
// level (game_options +12), the option bits (vibration off, mono), the voice
// and music levels (+24, +16) and the screen offset.
IMAGE_VARIABLE(u16, gt_saved_effects_level, gt_image, 0x35d0);
IMAGE_VARIABLE(u32, gt_saved_option_bits, gt_image, 0x3614);
IMAGE_VARIABLE(u32, gt_saved_voice_level, gt_image, 0x361c);
IMAGE_VARIABLE(u32, gt_saved_music_level, gt_image, 0x3620);
IMAGE_VARIABLE(u16, gt_saved_screen_x, gt_image, 0x362c);
IMAGE_VARIABLE(u16, gt_saved_screen_y, gt_image, 0x3630);
IMAGE_VARIABLE(s32, gt_opening_countdown, gt_image, 0x3618);
IMAGE_VARIABLE(s32, gt_text_set_countdown, gt_image, 0x3624);  // image value; no handler re-arms it

// ---- Main executable data the front end uses --------------------------------

GUEST_GP_GLOBAL(u32, idle_rotation, 208, 0x800efce0);      // 0..3, the idle routine's next index
GUEST_GP_GLOBAL(u32, title_music_started, 212, 0x800efce4);  // kept across front-end visits
GUEST_GP_GLOBAL(u32, text_set_reset, 216, 0x800efce8);     // non-zero: the front end starts with text set 0
GUEST_GP_GLOBAL(u32, display_still_up, 220, 0x800efcec);  // non-zero: the display is shut down first
inline constexpr u32 gt_text_font = 0x800cc4bc;           // debug font of the text box
inline constexpr u32 gt_background_picture = 40;          // archive entries
inline constexpr u32 gt_scrolling_picture = 35;      // also the options list's and the sound page's
inline constexpr u32 gt_screen_picture = 34;
inline constexpr u32 gt_common_entry = 45;
inline constexpr u32 gt_texture_entry = 44;

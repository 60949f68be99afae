// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/front_end/front_end.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(gt, gt_text_draw_id::offset, gt_init::offset, gt_shutdown::offset, gt_main_loop::offset,
           gt_case_text_set::offset, gt_case_opening::offset, gt_case_title::offset,
           gt_case_main_list::offset, gt_case_new_game::offset, gt_case_menu_wait::offset,
           gt_case_options_list::offset, gt_case_sound_options::offset, gt_case_screen_position::offset,
           gt_case_vibration::offset, gt_list_cursor_update::offset, gt_option_adjust::offset,
           gt_level_start_request::offset, gt_idle_timeout::offset, gt_frame_draw::offset,
           gt_frame_draw_tail::offset, gt_display_flip::offset, gt_text_panel_draw::offset,
           gt_options_draw::offset, gt_scanlines_draw::offset, gt_drift_layers_draw::offset);
static_assert(gt_module_rows.size() == 25);  // every function of the image

// The game's render views, each with its two ordering tables, its layers and
// their view items.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/draw_list.h"
#include "game/records/handle_slot.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8009bf6c, views_init, () -> void);
// Rectangle 0 takes the display buffer's size; 2^table_log2 table entries: the view or 0.
GUEST_DECLARE(0x8009bf84, view_create, (u32 rect, u32 table_log2, s32 priority) -> u32);
// Rectangles may be 0; flags bit 0 sets the scale and the centre.
GUEST_DECLARE(0x8009c26c, view_set_rect, (render_view view, u32 rect, u32 second_rect, u32 flags) -> void);
GUEST_DECLARE(0x8009c5ac, view_destroy, (handle_slot view) -> void);  // the variable is set to 0
GUEST_DECLARE(0x8009c694, view_item_create, (draw_node node, render_view view, u32 flags) -> u32);  // the item or 0
// The variable is set to 0; the view goes on to the item's destructor.
GUEST_DECLARE(0x8009c750, view_item_destroy, (handle_slot item, render_view view) -> void);
GUEST_DECLARE(0x8009c7e8, view_clear_order_tables, (render_view view) -> void);
GUEST_DECLARE(0x8009c830, view_draw, (render_view view) -> void);
GUEST_DECLARE(0x8009ca4c, view_gte_setup, (render_view view) -> void);
GUEST_DECLARE(0x8009cb34, views_update_cameras, () -> void);
GUEST_DECLARE(0x800a6960, view_set_depth_shift, (render_view view, u32 k) -> void);
GUEST_DECLARE(0x800a6988, view_set_far_colour, (render_view view, short_vector colour) -> void);
GUEST_DECLARE(0x800a69a0, view_set_fog_range, (render_view view, s32 near, s32 far) -> void);

constexpr u32 view_slot_count = 16;
constexpr u32 untagged_heap_block = 0;  // heap tag of blocks whose name text is not known; the heap never reads tags

GUEST_GP_GLOBAL(render_view_list_head, render_view_list, 3216, 0x800f08a0);
GUEST_GP_GLOBAL(u32, view_slot_mask, 3224, 0x800f08a8);  // bit s while slot s is taken

// Scratchpad words the renderers read for the view being drawn.
GUEST_GLOBAL_VIEW(u16, scratch_depth_shift, 0x1f800064, scratchpad_area);
GUEST_GLOBAL_VIEW(u16, scratch_ot_count, 0x1f800066, scratchpad_area);
GUEST_GLOBAL_VIEW(u32, scratch_ot_current, 0x1f800068, scratchpad_area);
constexpr u32 scratch_camera_transpose = 0x1f800034;  // 3 x 3 work matrix of views_update_cameras

// The game's render views, each with its two ordering tables, its layers and
// their view items.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8009bf6c, views_init, 0);
GUEST_DECLARE(0x8009bf84, view_create, 3);          // a0 rectangle or 0, a1 log2 of table entries, a2 priority -> view or 0
GUEST_DECLARE(0x8009c26c, view_set_rect, 4);        // a0 view, a1 rectangle or 0, a2 second rectangle or 0, a3 flags
GUEST_DECLARE(0x8009c5ac, view_destroy, 1);         // a0 address of the variable holding the view
GUEST_DECLARE(0x8009c694, view_item_create, 3);     // a0 draw node, a1 view, a2 item flags -> item or 0
GUEST_DECLARE(0x8009c750, view_item_destroy, 2);    // a0 address of the variable holding the item, a1 view
GUEST_DECLARE(0x8009c7e8, view_clear_order_tables, 1);  // a0 view
GUEST_DECLARE(0x8009c830, view_draw, 1);            // a0 view
GUEST_DECLARE(0x8009ca4c, view_gte_setup, 1);       // a0 view
GUEST_DECLARE(0x8009cb34, views_update_cameras, 0);
GUEST_DECLARE(0x800a6960, view_set_depth_shift, 2);  // a0 view, a1 k
GUEST_DECLARE(0x800a6988, view_set_far_colour, 2);   // a0 view, a1 address of 3 x s16
GUEST_DECLARE(0x800a69a0, view_set_fog_range, 3);    // a0 view, a1 near, a2 far

constexpr u32 view_slot_count = 16;
constexpr u32 untagged_heap_block = 0;  // heap tag of blocks whose name text is not known; the heap never reads tags

GUEST_GP_GLOBAL(render_view_list_head, render_view_list, 3216, 0x800f08a0);
GUEST_GP_GLOBAL(u32, view_slot_mask, 3224, 0x800f08a8);  // bit s while slot s is taken

// Scratchpad words the renderers read for the view being drawn.
GUEST_GLOBAL(u16, scratch_depth_shift, 0x1f800064);
GUEST_GLOBAL(u16, scratch_ot_count, 0x1f800066);
GUEST_GLOBAL(u32, scratch_ot_current, 0x1f800068);
constexpr u32 scratch_camera_transpose = 0x1f800034;  // 3 x 3 work matrix of views_update_cameras

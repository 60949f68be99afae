// The game's render views, each with its two ordering tables.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8009bf6c, views_init, 0);
GUEST_IMPORT(0x8009bf84, view_create, 3);            // a0 rectangle or 0, a1 table size order, a2 priority -> view
GUEST_IMPORT(0x8009c694, view_item_create, 3);       // a0 source record, a1 view, a2 item type -> item or 0
GUEST_IMPORT(0x8009c750, view_item_destroy, 2);      // a0 address of the item handle, a1 view
GUEST_IMPORT(0x8009c830, view_draw, 1);              // a0 view
GUEST_IMPORT(0x8009ca4c, view_gte_setup, 1);         // a0 view
GUEST_IMPORT(0x8009cb34, views_update_cameras, 0);
GUEST_IMPORT(0x800a6960, view_set_depth_shift, 2);   // a0 view, a1 shift
GUEST_IMPORT(0x8009c5ac, view_destroy, 1);             // a0 address of the word holding the view
GUEST_IMPORT(0x8009c7e8, view_clear_order_tables, 1);  // a0 view

GUEST_GP_GLOBAL(render_view_list_head, render_view_list, 3216, 0x800f08a0);

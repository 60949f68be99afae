// The game's render views, each with its two ordering tables.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8009bf6c, views_init, 0);
GUEST_IMPORT(0x8009c5ac, view_destroy, 1);             // a0 address of the word holding the view
GUEST_IMPORT(0x8009c7e8, view_clear_order_tables, 1);  // a0 view

GUEST_GP_GLOBAL(render_view_list_head, render_view_list, 3216, 0x800f08a0);

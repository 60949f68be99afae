// The game's per-frame draw lists with their nodes, the draw-class table, and
// the two kinds of node the kernel makes: lights and model nodes.
#pragma once
#include "game/records/draw_list.h"
#include "game/records/guest_global.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a538c, draw_class_register, 1);  // a0 class record
GUEST_DECLARE(0x800a5748, draw_lists_init, 0);
GUEST_DECLARE(0x800a5760, draw_list_register, 1);   // a0 list record
GUEST_DECLARE(0x800a57e8, draw_list_add, 4);        // a0 list id, a1 node, a2 user word, a3 flags
GUEST_DECLARE(0x800a5878, draw_node_free, 2);       // a0 address of the variable holding the node, a1 skip items
GUEST_DECLARE(0x800a58d4, draw_node_unlink, 2);     // a0 node, a1 skip items
GUEST_DECLARE(0x800a5a34, draw_lists_run, 0);
GUEST_DECLARE(0x800a5fdc, direction_node_create, 4);  // a0 kind, a1 direction, a2 colour, a3 flags -> light node or 0
GUEST_DECLARE(0x800a60b8, light_colours_load, 2);     // a0 layer, a1 view
GUEST_DECLARE(0x800a60ec, light_item_create, 2);      // a0 light node, a1 view -> item or 0
GUEST_DECLARE(0x800a6214, light_item_destroy, 2);     // a0 item, a1 view
GUEST_DECLARE(0x800a6290, light_item_update, 2);      // a0 item, a1 view
GUEST_DECLARE(0x800a74cc, model_node_create, 3);      // a0 model word, a1 transform or 0, a2 flags -> node or 0
GUEST_DECLARE(0x800a75c0, model_node_item_create, 3);  // item constructor arguments (not used) -> item or 0

GUEST_GLOBAL_ARRAY(u32, draw_class_table, 0x801030f0, 3);  // by class id
GUEST_GLOBAL_ARRAY(u32, draw_list_table, 0x801030fc, 11);  // by list id; views use ids 0 to 5
GUEST_GP_GLOBAL(draw_list_chain, draw_run_chain, 3288, 0x800f08e8);
GUEST_GP_GLOBAL(u32, draw_list_count, 3296, 0x800f08f0);
GUEST_GP_GLOBAL(u32, draw_current_node, 3284, 0x800f08e4);  // the node draw_lists_run runs next, 0 outside a run

// The default direction of kind-1 lights, and the angle whose cosine (the high
// half of its sine table entry) every new light takes as its cone: 45 degrees.
GUEST_GP_GLOBAL(short_vector, default_light_direction, 2308, 0x800f0514);

constexpr u32 light_default_cone_angle = 512;

constexpr u32 light_list_id = 0;
constexpr u32 model_node_list_id = 1;
constexpr u32 light_item_size = 32;

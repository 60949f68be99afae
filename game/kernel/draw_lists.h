// The game's per-frame draw lists with their nodes, the draw-class table, and
// the two kinds of node the kernel makes: lights and model nodes.
#pragma once
#include "game/records/draw_list.h"
#include "game/records/guest_global.h"
#include "game/records/handle_slot.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a538c, draw_class_register, (draw_class record) -> void);
GUEST_DECLARE(0x800a5748, draw_lists_init, () -> void);
GUEST_DECLARE(0x800a5760, draw_list_register, (draw_list list) -> void);
GUEST_DECLARE(0x800a57e8, draw_list_add, (u32 list_id, draw_node node, u32 user, u32 flags) -> void);
// Skip items 0: the node's view items are destroyed first. The variable is set to 0.
GUEST_DECLARE(0x800a5878, draw_node_free, (handle_slot node, u32 skip_items) -> void);
GUEST_DECLARE(0x800a58d4, draw_node_unlink, (draw_node node, u32 skip_items) -> void);
GUEST_DECLARE(0x800a5a34, draw_lists_run, () -> void);
// Direction and colour are 3 x s16 (the direction is ignored for kind 1): the light node or 0.
GUEST_DECLARE(0x800a5fdc, direction_node_create,
              (u32 kind, short_vector direction, short_vector colour, u32 flags) -> u32);
GUEST_DECLARE(0x800a60b8, light_colours_load, (u32 layer, render_view view) -> void);
// The item or 0. (`struct`: the game flow also has a variable named light_node.)
GUEST_DECLARE(0x800a60ec, light_item_create, (struct light_node light, render_view view) -> u32);
GUEST_DECLARE(0x800a6214, light_item_destroy, (view_item item, render_view view) -> void);
GUEST_DECLARE(0x800a6290, light_item_update, (view_item item, render_view view) -> void);
// Transform 0 uses the node's own matrix: the node or 0.
GUEST_DECLARE(0x800a74cc, model_node_create, (u32 model, u32 transform, u32 flags) -> u32);
// An item constructor; its arguments are not read: the item or 0.
GUEST_DECLARE(0x800a75c0, model_node_item_create, (u32 node, u32 view, u32 flags) -> u32);

GUEST_GLOBAL_ARRAY(u32, draw_class_table, 0x801030f0, 3);  // by class id
GUEST_GLOBAL_ARRAY(u32, draw_list_table, 0x801030fc, 6);  // by list id; views use ids 0 to 5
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

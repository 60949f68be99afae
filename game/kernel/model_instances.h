// Model instances (a skeleton node with part buffers and bones for one
// object), their items in views, and the load-time fix-up of model,
// skeleton and resource-table files.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/model_file.h"
#include "game/records/model_skeleton.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "runtime/core/guest_function.h"

// The skeleton record made for the model, or 0.
GUEST_DECLARE(0x800a4a14, model_instance_create, (model_header header, skeleton_file file, u32 user) -> u32);
// An item constructor; its arguments are not read: the item or 0.
GUEST_DECLARE(0x800a4de0, model_item_create, (u32 node, u32 view, u32 flags) -> u32);
GUEST_DECLARE(0x800a4e3c, model_layer_draw, (view_layer layer, u32 view) -> void);
GUEST_DECLARE(0x800a4eb8, model_bound_fixup, (model_bound bound) -> void);  // 0 for none
// Archive handlers (entry index, file, size): 0.
GUEST_DECLARE(0x800a4f04, model_file_fixup, (u32 index, u32 file, u32 size) -> u32);
GUEST_DECLARE(0x800a511c, skeleton_file_fixup, (u32 index, u32 file, u32 size) -> u32);
GUEST_DECLARE(0x800a514c, resource_table_fixup, (u32 index, u32 file, u32 size) -> u32);

// The model renderers' records by primitive type id, filled at start-up.
GUEST_GLOBAL_ARRAY(u32, prim_renderer_table, 0x80103128, 13);
constexpr u32 model_item_heap_tag = 0x800bf358;

constexpr u32 model_list_id = 2;
constexpr u32 bone_default_flags = 2;  // a bone of a model without a skeleton file

// The archive handlers of entry types 3, 4 and 5, as system set-up registers them.
constexpr u32 kernel_entry_handler_3 = model_file_fixup::address;
constexpr u32 kernel_entry_handler_4 = skeleton_file_fixup::address;
constexpr u32 kernel_entry_handler_5 = resource_table_fixup::address;

// Mesh instances and visual effects.
#pragma once
#include "game/records/colour_keys.h"
#include "game/records/draw_list.h"
#include "game/records/short_vector.h"
#include "game/records/guest_global.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/mesh_view_item.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8007eb84, decals_init, () -> void);
GUEST_IMPORT(0x8007eb98, decals_update, () -> void);
GUEST_IMPORT(0x8007eccc, decals_draw, () -> void);
GUEST_IMPORT(0x8007efac, decals_shutdown, () -> void);
GUEST_IMPORT(0x8007efb4, decal_add, (u32 hit) -> void);  // collision_result of a world hit
GUEST_IMPORT(0x8007f24c, object_extensions_module_init, () -> void);
GUEST_IMPORT(0x8007f34c, object_extensions_module_update, () -> void);
GUEST_IMPORT(0x8007f3f8, object_extensions_module_shutdown, () -> void);
GUEST_IMPORT(0x8007f478, object_extensions_size, (u32 mask) -> u32);  // bytes of the extensions in the mask
GUEST_IMPORT(0x8007f4c4, object_extensions_setup, (u32 object, u32 mask) -> void);
GUEST_IMPORT(0x8007f5f4, object_extensions_draw, () -> void);  // current_object
GUEST_IMPORT(0x8007f780, object_extensions_enable, (u32 extension, u32 kinds) -> void);  // extension record
GUEST_IMPORT(0x8007f8a0, object_extensions_disable, (u32 extension, u32 kinds) -> void);  // extension record
GUEST_IMPORT(0x8007f6d4, object_extensions_update, () -> void);  // current_object
GUEST_IMPORT(0x8008103c, screen_fade_start_kind, (u32 kind, u32 argument, u32 flags) -> void);
GUEST_IMPORT(0x800810bc, screen_fade_start, (u32 fade) -> void);  // fade descriptor
GUEST_IMPORT(0x80081248, screen_fade_update, () -> void);
GUEST_IMPORT(0x80081590, screen_fade_free, () -> void);
GUEST_DECLARE(0x80086284, mesh_instances_shutdown, () -> void);
GUEST_DECLARE(0x800863ec, mesh_instance_create, (mesh_descriptor descriptor, u32 local_matrix) -> u32);  // local gte_matrix or 0 -> mesh_instance or 0
GUEST_DECLARE(0x80086a3c, mesh_instance_attach, (mesh_instance instance, render_view view, s32 delay) -> void);  // start delay in frames, 0 or less none
GUEST_DECLARE(0x80086e7c, mesh_instance_release_chain, (u32 instance) -> void);  // and all along +88; 0 does nothing
GUEST_IMPORT(0x8008aafc, particle_groups_shutdown, () -> void);
// placement: gte_matrix or 0; position: three s16 or 0 -> the group, or 0 without heap room.
GUEST_IMPORT(0x8008a7b8, particle_group_create, (u32 particle_template, u32 placement, u32 position) -> u32);
GUEST_DECLARE(0x800860bc, colour_ramp_build, (colour_keys list) -> void);  // built once
GUEST_IMPORT(0x8008f804, view_mode_reset, () -> void);
GUEST_IMPORT(0x8008f83c, view_mode_update, () -> void);
GUEST_IMPORT(0x8008f940, view_mode_frame, () -> void);
GUEST_IMPORT(0x8008f9ac, view_mode_release, () -> void);
GUEST_IMPORT(0x8008f9ec, view_mode_set, (u32 mode) -> void);  // leaves the current one, enters the new
GUEST_IMPORT(0x8008faa4, view_mode_request, (u32 mode) -> void);

// The letterbox bars and the screen fade in progress.
GUEST_IMPORT(0x8008554c, letterbox_update, () -> void);
GUEST_GP_GLOBAL(u32, screen_fade_record, 3132, 0x800f084c);  // 0 when no fade runs
GUEST_GP_GLOBAL(u32, letterbox_on, 3148, 0x800f085c);
GUEST_GP_GLOBAL(u16, letterbox_height, 3152, 0x800f0860);
GUEST_GP_GLOBAL(u16, letterbox_target, 3154, 0x800f0862);

// The default texture words (executable data) that primitives built at run time
// take as their +24 and +28 (mesh_primitive texture_word_a, texture_word_b).
GUEST_GP_GLOBAL(u32, default_texture_word_a, 1972, 0x800f03c4);
GUEST_GP_GLOBAL(u32, default_texture_word_b, 1976, 0x800f03c8);

// Mesh instances and extensions of the player.
GUEST_IMPORT(0x80089ee4, mesh_instance_from_asset, (u32 asset, u32 parent) -> u32);  // parent matrix or 0 -> mesh_instance
GUEST_IMPORT(0x8007fcb0, object_extension_data, (u32 block, u32 kind) -> u32);  // extension block -> data

// Mesh instances: life cycle and renderer (meshes.cpp, mesh_draw.cpp).
GUEST_DECLARE(0x80086308, mesh_instance_tick, (mesh_instance instance) -> void);  // node handler of draw list 3
GUEST_DECLARE(0x80086e48, mesh_view_item_create, (u32 instance, render_view view, u32 argument) -> u32);  // item or 0
GUEST_DECLARE(0x80084f18, mesh_instance_poll, (u32 instance, u32 release) -> u32);  // 1 while running
GUEST_DECLARE(0x80086dec, mesh_view_item_draw, (mesh_view_item item, render_view view) -> void);
GUEST_DECLARE(0x80086eec, mesh_instance_draw, (mesh_instance instance, render_view view, u32 item) -> void);
GUEST_DECLARE(0x80088c54, mesh_instance_fog_pulse, (mesh_instance instance) -> void);  // an update function
GUEST_IMPORT(0x80089140, mesh_instance_animate, (mesh_instance instance) -> void);  // the default update function

// Draw list 3 (game data): the list of every attached mesh instance.
constexpr u32 mesh_list_id = 3;
GUEST_GLOBAL(draw_list, mesh_draw_list, 0x800db874);
GUEST_GP_GLOBAL(u32, colour_ramp_list, 1980, 0x800f03cc);  // first built colour_keys head, 0 none
constexpr u32 default_colour_keys = 0x800db8d0;  // game data
// Heap tags: the guest addresses the game names its blocks by.
constexpr u32 mesh_instance_heap_tag = 0x800f03d0;
constexpr u32 mesh_view_item_heap_tag = 0x800be7f8;
constexpr u32 colour_table_heap_tag = 0x800be7e8;
// The completion cases of mesh primitives by type - 3 (types 3 to 76; game data).
GUEST_GLOBAL_ARRAY(u32, mesh_primitive_cases, 0x800be808, 74);
// The short vector the renderer projects as an instance's origin.
GUEST_GP_GLOBAL(short_vector, mesh_origin_vector, 2280, 0x800f04f8);

// Mesh instances and visual effects.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8007eb84, decals_init, 0);
GUEST_IMPORT(0x8007eb98, decals_update, 0);
GUEST_IMPORT(0x8007eccc, decals_draw, 0);
GUEST_IMPORT(0x8007efac, decals_shutdown, 0);
GUEST_IMPORT(0x8007f24c, object_extensions_module_init, 0);
GUEST_IMPORT(0x8007f34c, object_extensions_module_update, 0);
GUEST_IMPORT(0x8007f3f8, object_extensions_module_shutdown, 0);
GUEST_IMPORT(0x8007f478, object_extensions_size, 1);   // a0 extension mask -> bytes
GUEST_IMPORT(0x8007f4c4, object_extensions_setup, 2);  // a0 object, a1 extension mask
GUEST_IMPORT(0x8007f5f4, object_extensions_draw, 0);   // current_object
GUEST_IMPORT(0x8007f780, object_extensions_enable, 2);   // a0 extension record, a1 kinds
GUEST_IMPORT(0x8007f8a0, object_extensions_disable, 2);  // a0 extension record, a1 kinds
GUEST_IMPORT(0x8007f6d4, object_extensions_update, 0); // current_object
GUEST_IMPORT(0x8008103c, screen_fade_start_kind, 3);   // a0 kind, a1 argument, a2 flags
GUEST_IMPORT(0x800810bc, screen_fade_start, 1);        // a0 fade descriptor
GUEST_IMPORT(0x80081248, screen_fade_update, 0);
GUEST_IMPORT(0x80081590, screen_fade_free, 0);
GUEST_IMPORT(0x80086284, mesh_instances_shutdown, 0);
GUEST_IMPORT(0x800863ec, mesh_instance_create, 2);        // a0 mesh descriptor, a1 placement matrix or 0 -> mesh_instance
GUEST_IMPORT(0x80086a3c, mesh_instance_attach, 3);        // a0 instance, a1 render view, a2 elapsed time
GUEST_IMPORT(0x80086e7c, mesh_instance_release_chain, 1); // a0 instance
GUEST_IMPORT(0x8008aafc, particle_groups_shutdown, 0);
GUEST_IMPORT(0x800860bc, colour_ramp_build, 1);  // a0 colour ramp (built once)
GUEST_IMPORT(0x8008f804, view_mode_reset, 0);
GUEST_IMPORT(0x8008f83c, view_mode_update, 0);
GUEST_IMPORT(0x8008f940, view_mode_frame, 0);
GUEST_IMPORT(0x8008f9ac, view_mode_release, 0);
GUEST_IMPORT(0x8008f9ec, view_mode_set, 1);      // a0 view mode: leaves the current one, enters the new
GUEST_IMPORT(0x8008faa4, view_mode_request, 1);  // a0 view mode

// The letterbox bars and the screen fade in progress.
GUEST_IMPORT(0x8008554c, letterbox_update, 0);
GUEST_GP_GLOBAL(u32, screen_fade_record, 3132, 0x800f084c);  // 0 when no fade runs
GUEST_GP_GLOBAL(u32, letterbox_on, 3148, 0x800f085c);
GUEST_GP_GLOBAL(u16, letterbox_height, 3152, 0x800f0860);
GUEST_GP_GLOBAL(u16, letterbox_target, 3154, 0x800f0862);

// The default texture words (executable data) that primitives built at run time
// take as their +24 and +28 (mesh_primitive texture_word_a, texture_word_b).
GUEST_GP_GLOBAL(u32, default_texture_word_a, 1972, 0x800f03c4);
GUEST_GP_GLOBAL(u32, default_texture_word_b, 1976, 0x800f03c8);

// Mesh instances and extensions of the player.
GUEST_IMPORT(0x80089ee4, mesh_instance_from_asset, 2);     // a0 mesh asset, a1 parent matrix or 0 -> mesh_instance
GUEST_IMPORT(0x8007fcb0, object_extension_data, 2);        // a0 extension block, a1 kind -> data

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
GUEST_IMPORT(0x8008aafc, particle_groups_shutdown, 0);
GUEST_IMPORT(0x8008f804, view_mode_reset, 0);
GUEST_IMPORT(0x8008f83c, view_mode_update, 0);
GUEST_IMPORT(0x8008f940, view_mode_frame, 0);
GUEST_IMPORT(0x8008f9ac, view_mode_release, 0);

// The letterbox bars and the screen fade in progress.
GUEST_IMPORT(0x8008554c, letterbox_update, 0);
GUEST_GP_GLOBAL(u32, screen_fade_record, 3132, 0x800f084c);  // 0 when no fade runs
GUEST_GP_GLOBAL(u32, letterbox_on, 3148, 0x800f085c);
GUEST_GP_GLOBAL(u16, letterbox_height, 3152, 0x800f0860);
GUEST_GP_GLOBAL(u16, letterbox_target, 3154, 0x800f0862);

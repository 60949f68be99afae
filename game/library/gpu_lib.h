// The game's graphics and geometry library: routines the kernel services call.
// They have no native body yet and are reached by guest address; each line
// becomes the function's declaration when its body is written here.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8009e2c4, gpu_reset, 1);                 // a0 mode (0 = full reset)
GUEST_IMPORT(0x8009e52c, gpu_sync, 1);                  // a0 mode (0 = wait until idle)
GUEST_IMPORT(0x8009e494, gpu_set_display_enable, 1);    // a0 1 on, 0 off
GUEST_IMPORT(0x8009e6b0, vram_fill_rect, 4);            // a0 vram_rect, a1-a3 r, g, b
GUEST_IMPORT(0x8009e740, vram_upload, 2);               // a0 vram_rect, a1 16-bit pixels
GUEST_IMPORT(0x8009e7a0, ot_clear_reverse, 2);          // a0 table, a1 entry count
GUEST_IMPORT(0x8009e8bc, draw_env_apply, 1);            // a0 environment
GUEST_IMPORT(0x8009e97c, display_env_apply, 1);         // a0 environment
GUEST_IMPORT(0x800b00b4, draw_env_set_defaults, 5);     // a0 env, a1 x, a2 y, a3 w, stack h
GUEST_IMPORT(0x800b0174, display_env_set_defaults, 5);  // a0 env, a1 x, a2 y, a3 w, stack h
GUEST_IMPORT(0x800a0b80, display_flip, 0);
GUEST_IMPORT(0x800af364, gte_set_fog_range, 3);         // a0 start, a1 end, a2 projection distance
GUEST_IMPORT(0x800a53a8, matrix_multiply_to, 3);        // a0 a, a1 b, a2 c -> c
GUEST_IMPORT(0x800a1f40, vector_normalize_short, 2);    // a0 source, a1 destination
GUEST_IMPORT(0x800a1e8c, fixed_sqrt, 1);                // a0 value -> root
GUEST_IMPORT(0x8009e438, gpu_set_debug_level, 1);         // a0 level, 0 silent
GUEST_IMPORT(0x800a8ce4, gte_init, 0);
GUEST_IMPORT(0x800a0854, display_init, 1);                // a0 display mode
GUEST_IMPORT(0x800a0f5c, display_set_screen_offset, 2);   // a0 x, a1 y
GUEST_IMPORT(0x800a0ebc, display_clear_all, 0);
GUEST_IMPORT(0x800a0e3c, display_off, 0);
GUEST_IMPORT(0x800a0e04, display_on, 0);
GUEST_IMPORT(0x800a0e88, display_set_clear_colour, 3);    // a0 r, a1 g, a2 b
GUEST_IMPORT(0x800a0b04, display_shutdown, 1);            // a0 0
GUEST_IMPORT(0x800a3f08, texture_slot_table_set, 2);      // a0 table, a1 slot count
GUEST_IMPORT(0x800a4270, texture_set_release, 1);         // a0 archive entry
GUEST_IMPORT(0x800a4328, texture_set_trim, 1);            // a0 archive entry
GUEST_IMPORT(0x800a5cfc, rotation_from_angles_xyz, 2);    // a0 three s16 angles, a1 gte_matrix

constexpr u32 texture_set_entry_handler = 0x800a3f18;     // archive entries of type 1

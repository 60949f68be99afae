// The game display: two display buffers flipped every frame, every render
// view drawn into the buffer that is not shown, and the primitive packet
// buffer with one half per display buffer, handed to the primitive builders
// through two scratchpad words.
#pragma once
#include "game/records/display_buffers.h"
#include "game/records/gpu_packet.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a0854, display_init, (u32 mode) -> void);
GUEST_DECLARE(0x800a0b04, display_shutdown, () -> void);
GUEST_DECLARE(0x800a0b80, display_flip, () -> void);
GUEST_DECLARE(0x800a0e04, display_on, () -> void);
GUEST_DECLARE(0x800a0e3c, display_off, () -> void);
GUEST_DECLARE(0x800a0e74, display_enable_background_clear, () -> void);
// Each value's low 8 bits are kept.
GUEST_DECLARE(0x800a0e88, display_set_clear_colour, (u32 red, u32 green, u32 blue) -> void);
GUEST_DECLARE(0x800a0ebc, display_clear_all, () -> void);
GUEST_DECLARE(0x800a0f5c, display_set_screen_offset, (s16 x, s16 y) -> void);
// The second packet follows the first in memory: 0, or -1 when the merged packet would be too long.
GUEST_DECLARE(0x800a0fc0, prim_merge_adjacent, (prim_tag first, prim_tag second) -> s32);
GUEST_DECLARE(0x800a1040, packet_buffers_alloc, (u32 bytes) -> u32);  // 0, or 2 without memory
GUEST_DECLARE(0x800a10cc, packet_buffers_free, () -> void);

GUEST_GP_GLOBAL(s16, screen_offset_x, 2244, 0x800f04d4);
GUEST_GP_GLOBAL(s16, screen_offset_y, 2246, 0x800f04d6);
GUEST_GP_GLOBAL(u32, display_buffers_ptr, 2248, 0x800f04d8);      // address of the display_buffers
GUEST_GP_GLOBAL(u32, packet_buffers, 2252, 0x800f04dc);           // base of the packet buffer, 0 = none
GUEST_GLOBAL_ARRAY(u32, packet_half_start, 0x800f04e0, 2);        // gp+2256
GUEST_GLOBAL_ARRAY(u32, packet_half_limit, 0x800f04e8, 2);        // gp+2264
GUEST_GLOBAL_VIEW(u32, packet_write_ptr, 0x1f80006c, scratchpad_area);                  // next free byte of the current half
GUEST_GLOBAL_VIEW(u32, packet_limit, 0x1f800070, scratchpad_area);                      // end of the current half
GUEST_GLOBAL_ARRAY(display_mode_entry, display_modes, 0x800e3e88, 3);  // executable data, the game uses mode 2
constexpr u32 packet_buffers_heap_tag = 0x800bf308;

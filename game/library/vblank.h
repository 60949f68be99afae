// Vertical blank: the interrupt handler's set-up with eight callbacks, the
// counter it advances, the frame wait with its modes and time-out, and the
// free-running frame tick.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1758, wait_vblank, 1);           // a0 mode
GUEST_DECLARE(0x800a18d0, wait_vblank_count, 2);     // a0 target count, a1 time-out in 32768 polls
GUEST_DECLARE(0x800b0df8, vblank_system_init, 0);    // -> address of the callback setter
GUEST_DECLARE(0x800a7ed0, vblank_callback_set, 2);   // a0 slot, a1 routine -> previous
GUEST_DECLARE(0x800a7e9c, vblank_callback4_set, 1);  // a0 routine -> previous
GUEST_DECLARE(0x800b0f98, frame_tick_start, 0);
GUEST_DECLARE(0x800b0fe4, frame_tick, 0);

GUEST_GLOBAL(s32, vblank_counter, 0x800eeb98);
GUEST_GLOBAL_ARRAY(u32, vblank_callbacks, 0x800eeb78, 8);
GUEST_GLOBAL(u32, vblank_counter_mode_word, 0x800eeb9c);  // address of a counter mode register
GUEST_GLOBAL(u32, gpu_status_register_word, 0x800e83c0);
GUEST_GLOBAL(u32, hblank_count_register_word, 0x800e83c4);
GUEST_GLOBAL(u32, vblank_last_hblank, 0x800e83c8);
GUEST_GLOBAL(s32, vblank_last_count, 0x800e83cc);
GUEST_GP_GLOBAL(s32, frame_tick_count, 3252, 0x800f08c4);
GUEST_GP_GLOBAL(u32, frame_tick_started, 2324, 0x800f0524);
GUEST_GP_GLOBAL(u32, frame_tick_thread_pc, 3260, 0x800f08cc);
GUEST_GLOBAL(u32, firmware_thread_table_word, 0x80000108);
constexpr u32 msg_vblank_timeout = 0x800bf330;
constexpr u32 vblank_poll_unit = 32768;

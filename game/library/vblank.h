// Vertical blank: the interrupt handler's set-up with eight callbacks, the
// counter it advances, the frame wait with its modes and time-out, and the
// free-running frame tick.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// Mode below 0: the counter; 1: the horizontal blanks since the last wait;
// 0 or more than 1: waits for the next (or the mode-1th) vertical blank and
// gives the horizontal blanks since the last wait.
GUEST_DECLARE(0x800a1758, wait_vblank, (s32 mode) -> u32);
// Waits until the counter reaches the target; the time-out is in units of 32768 polls.
GUEST_DECLARE(0x800a18d0, wait_vblank_count, (s32 target, u32 timeout) -> void);
GUEST_DECLARE(0x800b0df8, vblank_system_init, () -> u32);  // the address of the callback setter
// Slot 0-7, routine or 0: the previous routine.
GUEST_DECLARE(0x800a7ed0, vblank_callback_set, (u32 slot, u32 routine) -> u32);
GUEST_DECLARE(0x800a7e9c, vblank_callback4_set, (u32 routine) -> u32);  // the previous routine
GUEST_DECLARE(0x800b0f98, frame_tick_start, () -> void);
GUEST_DECLARE(0x800b0fe4, frame_tick, () -> void);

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

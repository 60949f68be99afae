// Vertical blank: the interrupt handler's set-up with eight callbacks, the
// counter it advances, the frame wait with its modes and time-out, and the
// free-running frame tick.
#pragma once
#include "game/kernel/game_globals.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1758, wait_vblank);          // a0 mode
GUEST_DECLARE(0x800a18d0, wait_vblank_count);    // a0 target count, a1 time-out in 32768 polls
GUEST_DECLARE(0x800b0df8, vblank_system_init);   // -> address of the callback setter
GUEST_DECLARE(0x800a7ed0, vblank_callback_set);  // a0 slot, a1 routine -> previous
GUEST_DECLARE(0x800a7e9c, vblank_callback4_set); // a0 routine -> previous
GUEST_DECLARE(0x800b0f98, frame_tick_start);
GUEST_DECLARE(0x800b0fe4, frame_tick);

constexpr u32 vblank_counter = 0x800eeb98;
constexpr u32 vblank_callbacks = 0x800eeb78;        // 8 words
constexpr u32 vblank_counter_mode_word = 0x800eeb9c;  // address of a counter mode register
constexpr u32 gpu_status_register_word = 0x800e83c0;
constexpr u32 hblank_count_register_word = 0x800e83c4;
constexpr u32 vblank_last_hblank = 0x800e83c8;
constexpr u32 vblank_last_count = 0x800e83cc;
constexpr u32 frame_tick_count = gp_word(3252);
constexpr u32 frame_tick_started = gp_word(2324);
constexpr u32 frame_tick_thread_pc = gp_word(3260);
static_assert(frame_tick_count == 0x800f08c4 && frame_tick_started == 0x800f0524 &&
              frame_tick_thread_pc == 0x800f08cc);
constexpr u32 firmware_thread_table_word = 0x80000108;
constexpr u32 msg_vblank_timeout = 0x800bf330;
constexpr u32 vblank_poll_unit = 32768;

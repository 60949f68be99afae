// The game's interrupt system: one dispatcher that the firmware's interrupt
// hook resumes, a handler per interrupt line, the DMA-completion layer on
// line 3, and the firmware exception patch.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/irq_environment.h"
#include "game/records/irq_service_table.h"
#include "game/records/jump_buffer.h"
#include "runtime/core/guest_function.h"

// Calls the service table's start routine; its result.
GUEST_DECLARE(0x800a7e0c, interrupt_system_init, () -> u32);
// Line 0-10, handler or 0: the previous handler.
GUEST_DECLARE(0x800a7e3c, irq_callback_set, (u32 line, u32 handler) -> u32);
// Channel 0-6, callback or 0: the previous callback.
GUEST_DECLARE(0x800a7e6c, dma_callback_set, (u32 channel, u32 callback) -> u32);
GUEST_DECLARE(0x800a7f00, in_interrupt, () -> u32);
GUEST_DECLARE(0x800a7f10, irq_mask_set, (u32 mask) -> u32);  // the previous 16-bit mask
// 0 when already started, else the environment's address.
GUEST_DECLARE(0x800a7f28, interrupts_start, () -> u32);
// Where the jump buffer comes back, with v0 = 1 on each interrupt.
GUEST_DECLARE(0x800a7f90, interrupts_start_resume, () -> u32);
GUEST_DECLARE(0x800a8000, interrupt_dispatch, () -> void);  // ends in ReturnFromException
GUEST_DECLARE(0x800a81d0, irq_handler_install, (u32 line, u32 handler) -> u32);  // the previous handler
// 0 when not started, else the environment's address.
GUEST_DECLARE(0x800a8318, interrupts_stop, () -> u32);
// 0 when still started, else the environment's address.
GUEST_DECLARE(0x800a83b8, interrupts_restart, () -> u32);
GUEST_DECLARE(0x800a8430, env_words_clear, (u32 address, u32 count) -> void);
GUEST_DECLARE(0x800b3c9c, jump_buffer_save, (jump_buffer buffer) -> u32);  // 0
// The DMA callback setter (dma_callback_install's address).
GUEST_DECLARE(0x800b3ce8, dma_interrupts_start, () -> u32);
GUEST_DECLARE(0x800b3d34, dma_interrupt_handler, () -> void);
GUEST_DECLARE(0x800b3eb4, dma_callback_install, (u32 channel, u32 callback) -> u32);  // the previous callback
GUEST_DECLARE(0x800b3f60, table_words_clear, (u32 address, u32 count) -> void);
GUEST_DECLARE(0x800b4034, firmware_exception_patch, () -> void);

GUEST_GLOBAL(irq_environment, irq_env, 0x800eced0);
constexpr u32 irq_stack_top = 0x800edee8;  // sp of the dispatcher's jump buffer

// Words of the executable naming the registers and the service table. The
// interrupt status and mask registers are 16-bit, the DMA registers 32-bit.
GUEST_GLOBAL(u32, irq_service_table_word, 0x800edf58);  // address of the irq_service_table
GUEST_GLOBAL(u32, irq_status_register_word, 0x800edf5c);
GUEST_GLOBAL(u32, irq_mask_register_word, 0x800edf60);
GUEST_GLOBAL(u32, dma_control_register_word, 0x800edf64);
GUEST_GLOBAL(s32, irq_stray_count, 0x800edf68);
GUEST_GLOBAL(u32, dma_interrupt_register_word, 0x800eee70);
GUEST_GLOBAL_ARRAY(u32, dma_callbacks, 0x800eee74, 8);  // channels 0-6 (eight words are cleared)
GUEST_GLOBAL(u32, dma_channel_blocks_word, 0x800eee94);  // 16 bytes a channel
constexpr u32 dma_channel_count = 7;

// Game messages (executable data).
constexpr u32 msg_irq_before_init = 0x800bf4c0;
constexpr u32 msg_irq_stray = 0x800bf4dc;
constexpr u32 msg_dma_error = 0x800bfc8c;
constexpr u32 msg_dma_channel = 0x800bfca8;

// The firmware exception patch: six expected and six replacement words of the
// executable, and where ra is kept while it runs.
GUEST_GLOBAL_ARRAY(u32, exception_patch_expected, 0x800b40e0, 6);
GUEST_GLOBAL_ARRAY(u32, exception_patch_replacement, 0x800b40f8, 6);
GUEST_GLOBAL(u32, exception_patch_saved_ra, 0x80105780);

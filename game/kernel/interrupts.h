// The game's interrupt system: one dispatcher that the firmware's interrupt
// hook resumes, a handler per interrupt line, the DMA-completion layer on
// line 3, and the firmware exception patch.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a7e0c, interrupt_system_init);
GUEST_DECLARE(0x800a7e3c, irq_callback_set);    // a0 line, a1 handler -> previous
GUEST_DECLARE(0x800a7e6c, dma_callback_set);    // a0 channel, a1 callback -> previous
GUEST_DECLARE(0x800a7f00, in_interrupt);
GUEST_DECLARE(0x800a7f10, irq_mask_set);        // a0 mask -> previous
GUEST_DECLARE(0x800a7f28, interrupts_start);
GUEST_DECLARE(0x800a7f90, interrupts_start_resume);  // where the jump buffer comes back
GUEST_DECLARE(0x800a8000, interrupt_dispatch);
GUEST_DECLARE(0x800a81d0, irq_handler_install);  // a0 line, a1 handler -> previous
GUEST_DECLARE(0x800a8318, interrupts_stop);
GUEST_DECLARE(0x800a83b8, interrupts_restart);
GUEST_DECLARE(0x800a8430, env_words_clear);      // a0 address, a1 count
GUEST_DECLARE(0x800b3c9c, jump_buffer_save);     // a0 buffer -> 0
GUEST_DECLARE(0x800b3ce8, dma_interrupts_start);
GUEST_DECLARE(0x800b3d34, dma_interrupt_handler);
GUEST_DECLARE(0x800b3eb4, dma_callback_install);  // a0 channel, a1 callback -> previous
GUEST_DECLARE(0x800b3f60, table_words_clear);     // a0 address, a1 count
GUEST_DECLARE(0x800b4034, firmware_exception_patch);

// Interrupt environment (4200 bytes).
constexpr u32 irq_env = 0x800eced0;
constexpr u32 irq_env_words = 1050;
constexpr u32 irq_env_initialised = 0x800eced0;  // u16
constexpr u32 irq_env_in_interrupt = 0x800eced2; // u16
constexpr u32 irq_env_handlers = 0x800eced4;     // 11 words
constexpr u32 irq_env_enabled = 0x800ecf00;      // u16
constexpr u32 irq_env_saved_mask = 0x800ecf02;   // u16
constexpr u32 irq_env_saved_dma = 0x800ecf04;
constexpr u32 irq_env_jump_buffer = 0x800ecf08;
constexpr u32 irq_stack_top = 0x800edee8;
constexpr u32 irq_line_count = 11;

// Words of the executable naming the registers and the service table.
constexpr u32 irq_service_table_word = 0x800edf58;
constexpr u32 irq_status_register_word = 0x800edf5c;
constexpr u32 irq_mask_register_word = 0x800edf60;
constexpr u32 dma_control_register_word = 0x800edf64;
constexpr u32 irq_stray_count = 0x800edf68;
constexpr u32 dma_interrupt_register_word = 0x800eee70;
constexpr u32 dma_callbacks = 0x800eee74;  // 7 words (8 cleared)
constexpr u32 dma_channel_blocks_word = 0x800eee94;

// Slots of the interrupt service table.
constexpr u32 service_dma_callback = 4;
constexpr u32 service_irq_handler = 8;
constexpr u32 service_start = 12;
constexpr u32 service_stop = 16;
constexpr u32 service_vblank_callback = 20;
constexpr u32 service_restart = 24;

// Game messages (executable data).
constexpr u32 msg_irq_before_init = 0x800bf4c0;
constexpr u32 msg_irq_stray = 0x800bf4dc;
constexpr u32 msg_dma_error = 0x800bfc8c;
constexpr u32 msg_dma_channel = 0x800bfca8;

// The firmware exception patch: expected and replacement words, and where ra is kept.
constexpr u32 exception_patch_expected = 0x800b40e0;
constexpr u32 exception_patch_replacement = 0x800b40f8;
constexpr u32 exception_patch_saved_ra = 0x80105780;

// The game's doors to the console firmware: three-instruction stubs that jump
// to the vector 0xa0, 0xb0 or 0xc0 with the function number in t1, the two
// system-call routines, and the video mode word.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/jump_buffer.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800ac45c, fw_cache_flush, () -> void);                      // A(44h)
GUEST_DECLARE(0x800b03ac, fw_gpu_send_word, (u32 gp0_word) -> void);         // A(49h)
GUEST_DECLARE(0x800b3f90, fw_call_a72, () -> void);                         // A(72h)
GUEST_DECLARE(0x800b3fc8, fw_heap_init, (u32 start, u32 size) -> void);      // A(39h)
GUEST_DECLARE(0x800b41ec, fw_call_a70, () -> void);                         // A(70h)
GUEST_DECLARE(0x800b5730, fw_event_deliver, (u32 event_class, u32 spec) -> void);  // B(07h)
// B(08h): the event identifier, -1 when no event block is free.
GUEST_DECLARE(0x800af334, OpenEvent, (u32 event_class, u32 spec, u32 mode, u32 handler) -> s32);
// B(0Ah): 1 when the event occurred, 0 for a block that is not enabled.
GUEST_DECLARE(0x800b9338, WaitEvent, (u32 event) -> u32);
GUEST_DECLARE(0x800b7ce0, fw_event_test, (u32 event) -> u32);    // B(0Bh): 1 if it had occurred (re-armed)
GUEST_DECLARE(0x800af324, fw_event_enable, (u32 event) -> u32);  // B(0Ch): 1
GUEST_DECLARE(0x800b3fa8, ReturnFromException, () -> void);     // B(17h), does not return
GUEST_DECLARE(0x800b3fb8, fw_entry_int_reset, () -> void);      // B(18h)
GUEST_DECLARE(0x800b3cd8, HookEntryInt, (jump_buffer buffer) -> void);  // B(19h)
// B(5Bh): 1 = the firmware acknowledges the vertical blank itself, 0 = the game does.
GUEST_DECLARE(0x800b0f78, fw_vblank_autoack_set, (u32 firmware_acknowledges) -> void);
// C(0Ah): counter 0-3 (3 = vertical blank); the previous setting.
GUEST_DECLARE(0x800b0f88, fw_counter_autoack_set, (u32 counter, u32 firmware_acknowledges) -> u32);

// System call 1: 1 when interrupts were enabled before.
GUEST_DECLARE(0x800af354, interrupts_disable, () -> u32);
GUEST_DECLARE(0x800af344, interrupts_enable, () -> void);  // system call 2

GUEST_DECLARE(0x800b03fc, video_mode_set, (u32 mode) -> u32);  // the previous mode
GUEST_DECLARE(0x800b0410, video_mode_get, () -> u32);

GUEST_GLOBAL(u32, video_mode_word, 0x800eeb58);

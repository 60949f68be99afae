// The game's doors to the console firmware: three-instruction stubs that jump
// to the vector 0xa0, 0xb0 or 0xc0 with the function number in t1, the two
// system-call routines, and the video mode word.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800ac45c, fw_cache_flush, 0);          // A(44h)
GUEST_DECLARE(0x800b03ac, fw_gpu_send_word, 1);        // A(49h) a0 GP0 word
GUEST_DECLARE(0x800b3f90, fw_call_a72, 0);             // A(72h)
GUEST_DECLARE(0x800b3fc8, fw_heap_init, 2);            // A(39h) a0 start, a1 size
GUEST_DECLARE(0x800b41ec, fw_call_a70, 0);             // A(70h)
GUEST_DECLARE(0x800b5730, fw_event_deliver, 2);        // B(07h) a0 class, a1 spec
GUEST_DECLARE(0x800af334, OpenEvent, 4);               // B(08h) a0 class, a1 spec, a2 mode, a3 handler
GUEST_DECLARE(0x800b9338, WaitEvent, 1);               // B(0Ah) a0 event
GUEST_DECLARE(0x800b7ce0, fw_event_test, 1);           // B(0Bh) a0 event
GUEST_DECLARE(0x800af324, fw_event_enable, 1);         // B(0Ch) a0 event
GUEST_DECLARE(0x800b3fa8, ReturnFromException, 0);     // B(17h), does not return
GUEST_DECLARE(0x800b3fb8, fw_entry_int_reset, 0);      // B(18h)
GUEST_DECLARE(0x800b3cd8, HookEntryInt, 1);            // B(19h) a0 jump buffer
GUEST_DECLARE(0x800b0f78, fw_vblank_autoack_set, 1);   // B(5Bh) a0 1 = firmware acknowledges
GUEST_DECLARE(0x800b0f88, fw_counter_autoack_set, 2);  // C(0Ah) a0 counter, a1 flag -> previous

GUEST_DECLARE(0x800af354, interrupts_disable, 0);  // system call 1 -> 1 when they were enabled
GUEST_DECLARE(0x800af344, interrupts_enable, 0);   // system call 2

GUEST_DECLARE(0x800b03fc, video_mode_set, 1);  // a0 mode -> previous mode
GUEST_DECLARE(0x800b0410, video_mode_get, 0);  // -> mode

GUEST_GLOBAL(u32, video_mode_word, 0x800eeb58);

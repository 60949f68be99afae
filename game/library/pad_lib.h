// The game's controller port library: routines the kernel services call. They
// have no native body yet and are reached by guest address; each line becomes
// the function's declaration when its body is written here.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800b0ee8, words_clear, 2);              // a0 address, a1 count
GUEST_IMPORT(0x800b0e50, vblank_interrupt, 0);         // handler of interrupt line 0
GUEST_IMPORT(0x800b0ebc, vblank_callback_install, 2);  // a0 slot, a1 routine -> previous
GUEST_IMPORT(0x800b8fc8, card_pad_option_get, 0);
GUEST_IMPORT(0x800b8fd8, fw_card_init, 1);             // B(4Ah) a0 pad-support flag
GUEST_IMPORT(0x800b9208, fw_card_start, 0);            // B(4Bh)
GUEST_IMPORT(0x800b91c8, firmware_low_routine_install, 0);
GUEST_IMPORT(0x800b90c4, firmware_exception_hook_patch, 0);
GUEST_IMPORT(0x800b9158, firmware_pad_routine_patch, 0);
GUEST_IMPORT(0x800b8fe8, firmware_pad_routine_nop, 0);
GUEST_IMPORT(0x800b67d0, fw_file_write, 3);            // B(35h) a0 file, a1 buffer, a2 length
GUEST_IMPORT(0x800a1170, pad_init, 1);                // a0 0
GUEST_IMPORT(0x800a5f0c, pad_connection_state, 1);    // a0 port -> link state

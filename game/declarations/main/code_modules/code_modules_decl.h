// Relocatable code modules: the front end and every level's code come as
// images linked for address 0, made valid at their load address by their
// relocation lists.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800615f4, module_relocate, (u32 image, u32 relocations) -> void);  // relocations: the image's list

constexpr u32 relocation_end = 0xffffffff;

GUEST_DECLARE(0x80058bc4, level_code_load, (u32 name) -> u32);  // file name -> module buffer
GUEST_DECLARE(0x80058f14, level_code_unload, (u32 buffer) -> void);  // a module buffer

// Deep calls from the scratchpad stack: stack_switch_alt moves the stack back
// to where stack_to_scratchpad found it, stack_restore returns to the
// scratchpad. The pair does not nest.
GUEST_DECLARE(0x800616e8, stack_restore, () -> void);
GUEST_DECLARE(0x800616fc, stack_switch_alt, () -> void);
GUEST_GLOBAL(u32, scratch_stack_pointer, 0x800d86b4);

// One run of a text (ended by a byte 0 or 1) copied through a write cursor.
// cursor: the address of the u32 write cursor; capacity counts the terminator -> bytes copied
GUEST_DECLARE(0x8006171c, text_copy_run, (u32 cursor, u32 text, u32 capacity) -> s32);

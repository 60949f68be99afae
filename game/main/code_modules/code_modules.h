// Relocatable code modules: the front end and every level's code come as
// images linked for address 0, made valid at their load address by their
// relocation lists.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800615f4, module_relocate, 2);  // a0 image, a1 relocation list

constexpr u32 relocation_end = 0xffffffff;

GUEST_DECLARE(0x80058bc4, level_code_load, 1);    // a0 file name -> module buffer
GUEST_DECLARE(0x80058f14, level_code_unload, 1);  // a0 module buffer

// The memory and string routines of the game's C library.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a2768, mem_copy, 3);       // a0 dst, a1 src, a2 count
GUEST_DECLARE(0x800a2824, mem_fill, 3);       // a0 dst, a1 byte, a2 count
GUEST_DECLARE(0x800b2fe0, mem_move, 3);       // a0 dst, a1 src, a2 count (signed)
GUEST_DECLARE(0x800b2f90, mem_find_byte, 3);  // a0 buffer, a1 byte, a2 count -> address or 0
GUEST_DECLARE(0x800b03bc, byte_copy, 3);      // a0 dst, a1 src, a2 count -> dst
GUEST_DECLARE(0x800b5f50, str_compare, 2);    // a0 s1, a1 s2 -> <0, 0, >0
GUEST_DECLARE(0x800adb70, str_compare_n, 3);  // a0 s1, a1 s2, a2 n
GUEST_DECLARE(0x800adbf0, char_to_upper, 1);  // a0 character
GUEST_DECLARE(0x800adf40, str_append, 2);     // a0 dst, a1 src -> dst or 0
GUEST_DECLARE(0x800adff0, str_length, 1);     // a0 string -> length
GUEST_DECLARE(0x800ae030, str_copy, 2);       // a0 dst, a1 src -> dst or 0

// The game's character-class table (executable data), one byte per code; it
// is indexed with the character as passed, so signed characters index below it.
// One byte per character code; codes from 0x8f read the sound library's
// words that follow the table, as the game does.
GUEST_GLOBAL_ARRAY(u8, char_class_table, 0x800ef1f1, 256);
constexpr u8 char_class_lower = 0x02;

// The memory and string routines of the game's C library.
// They walk plain byte and word buffers, so they use guest_read/guest_write
// directly: no record applies.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a2768, mem_copy, (u32 destination, u32 source, u32 count) -> void);
// The value's low 8 bits fill the bytes.
GUEST_DECLARE(0x800a2824, mem_fill, (u32 destination, u32 value, u32 count) -> void);
// Safe for overlapping areas.
GUEST_DECLARE(0x800b2fe0, mem_move, (u32 destination, u32 source, s32 count) -> void);
// The address of the first byte equal to the value's low 8 bits, or 0.
GUEST_DECLARE(0x800b2f90, mem_find_byte, (u32 buffer, u32 value, s32 count) -> u32);
// The destination (0 when it is 0).
GUEST_DECLARE(0x800b03bc, byte_copy, (u32 destination, u32 source, s32 count) -> u32);
// Below 0, 0 or above 0.
GUEST_DECLARE(0x800b5f50, str_compare, (u32 s1, u32 s2) -> s32);
GUEST_DECLARE(0x800adb70, str_compare_n, (u32 s1, u32 s2, s32 n) -> s32);
GUEST_DECLARE(0x800adbf0, char_to_upper, (u32 character) -> s32);
// The destination, or 0.
GUEST_DECLARE(0x800adf40, str_append, (u32 destination, u32 source) -> u32);
GUEST_DECLARE(0x800adff0, str_length, (u32 string) -> u32);  // 0 for a null pointer
// The destination, or 0.
GUEST_DECLARE(0x800ae030, str_copy, (u32 destination, u32 source) -> u32);

// The game's character-class table (executable data), one byte per code; it
// is indexed with the character as passed, so signed characters index below it.
// One byte per character code; codes from 0x8f read the sound library's
// words that follow the table, as the game does (the index is not checked).
GUEST_GLOBAL_ARRAY(u8, char_class_table, 0x800ef1f1, 0x8f);
constexpr u8 char_class_lower = 0x02;

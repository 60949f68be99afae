// Formatted text: into a caller's buffer (format_string) and onto the console
// through a 32-byte buffer written to file 1 (print_formatted, format_output,
// debug_puts, console_putc, console_flush).
#pragma once
#include "game/records/format_spec.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// Writes the text and a terminating 0; the characters written (without the 0).
GUEST_DECLARE(0x800a69ac, format_string, (u32 buffer, u32 format, guest_varargs values) -> s32);
// format_output on file 1 with the values laid out in the caller's argument area; its result.
GUEST_DECLARE(0x800a1000, print_formatted, (u32 format, guest_varargs values) -> s32);
// Writes through console_putc, then flushes; the characters written, 0 for a null format.
GUEST_DECLARE(0x800b042c, format_output, (u32 file, u32 format, u32 values) -> s32);
GUEST_DECLARE(0x800b0f18, debug_puts, (u32 string) -> void);  // 0 for the default text
GUEST_DECLARE(0x800b8430, console_putc, (u32 character) -> void);
GUEST_DECLARE(0x800b852c, console_flush, () -> void);

// Executable data the formatters read. Each conversion table lies right
// after its formatter's second digit string. (0x300 lower, at 0x800bf0b4 and
// 0x800bf73c, they would run over the debug text's conversion table and the
// GPU library's messages, and over the card library's step table and its
// messages.)
GUEST_GLOBAL_ARRAY(u32, format_string_table, 0x800bf3b4, 45);  // handler words for "L" to "x"
GUEST_GLOBAL(format_spec, format_string_default_spec, 0x800ece24);
GUEST_GLOBAL_ARRAY(u8, format_string_digits_a, 0x800bf38c, 16);
GUEST_GLOBAL_ARRAY(u8, format_string_digits_b, 0x800bf3a0, 16);
GUEST_GLOBAL_ARRAY(u32, format_output_table, 0x800bfa3c, 121);  // handler words for 0 to "x"
GUEST_GLOBAL_ARRAY(u8, format_output_digits_a, 0x800bfa0c, 16);
GUEST_GLOBAL_ARRAY(u8, format_output_digits_b, 0x800bfa28, 16);
constexpr u32 format_output_null_text = 0x800bfa20;
constexpr u32 debug_puts_default_text = 0x800bfc2c;

// Console state. Characters are classed by the C library's char_class_table.
GUEST_GLOBAL_ARRAY(u8, console_buffer, 0x80105b5c, 32);
GUEST_GLOBAL(s32, console_fill, 0x800ef634);
GUEST_GLOBAL(s32, console_column, 0x800ef630);
constexpr u8 char_class_printing = 0x97;  // class bits that advance the column

// Formatted text: into a caller's buffer (format_string) and onto the console
// through a 32-byte buffer written to file 1 (print_formatted, format_output,
// debug_puts, console_putc, console_flush).
#pragma once
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a69ac, format_string);    // a0 buffer, a1 format, a2.. values -> characters written
GUEST_DECLARE(0x800a1000, print_formatted);  // a0 format, a1.. values -> characters
GUEST_DECLARE(0x800b042c, format_output);    // a0 file (unused), a1 format, a2 address of the values
GUEST_DECLARE(0x800b0f18, debug_puts);       // a0 string or 0 for the default text
GUEST_DECLARE(0x800b8430, console_putc);     // a0 character
GUEST_DECLARE(0x800b852c, console_flush);

// Executable data the formatters read.
constexpr u32 format_string_table = 0x800bf0b4;  // 45 handler words for "L" to "x"
constexpr u32 format_string_default_spec = 0x800ece24;
constexpr u32 format_string_digits_a = 0x800bf38c;
constexpr u32 format_string_digits_b = 0x800bf3a0;
constexpr u32 format_output_table = 0x800bf73c;  // 121 handler words for 0 to "x"
constexpr u32 format_output_digits_a = 0x800bfa0c;
constexpr u32 format_output_digits_b = 0x800bfa28;
constexpr u32 format_output_null_text = 0x800bfa20;
constexpr u32 debug_puts_default_text = 0x800bfc2c;

// Console state.
constexpr u32 console_buffer = 0x80105b5c;
constexpr u32 console_buffer_size = 32;
constexpr u32 console_fill = 0x800ef634;
constexpr u32 console_column = 0x800ef630;
constexpr u32 console_class_table = 0x800ef1f1;
constexpr u32 console_class_printing = 0x97;  // class bits that advance the column

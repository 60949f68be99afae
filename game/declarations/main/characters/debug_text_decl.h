// The debug text at a screen place. It has no native body: the disc's code
// runs in the interpreter.
#pragma once
#include "runtime/core/guest_function.h"

// A text at (x, y) in a colour: a format in the caller's image and its values;
// callers read no result.
GUEST_IMPORT(0x80022dcc, debug_text_at, (u32 x, u32 y, u32 colour, u32 format, guest_varargs values) -> void, disc_code);

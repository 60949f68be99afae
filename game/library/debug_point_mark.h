// The geometry library's debug mark at a point. It has no native body: the
// disc's code runs in the interpreter.
#pragma once
#include "runtime/core/guest_function.h"

// A mark at a point (s16 x, y, z) with a colour, a size and a mode; callers
// read no result.
GUEST_IMPORT(0x800a2558, debug_point_mark, (u32 point, u32 colour, u32 size, u32 mode) -> void, disc_code);

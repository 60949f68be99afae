// An entry in the main executable just before the model renderer that writes
// a one-word drawing-mode primitive (its tag with the word count in the top
// byte, then the console's draw-mode command for the two flags and the
// texture-page value). It has no native body: the disc's code runs in the
// interpreter. Class draw routines put it in front of their own primitives.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800b9438, draw_mode_prim_write, (u32 primitive, u32 flag_1, u32 flag_2, u32 texture_page) -> void, disc_code);

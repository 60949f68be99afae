// Matrices, rotations and the bone hierarchy on the geometry coprocessor,
// and the coprocessor's set-up.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800af364, gte_set_fog_range, 3);         // a0 start, a1 end, a2 projection distance
GUEST_IMPORT(0x800a53a8, matrix_multiply_to, 3);        // a0 a, a1 b, a2 c -> c

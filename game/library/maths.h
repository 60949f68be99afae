// Fixed-point scalar and vector maths, angles and curves.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800a1f40, vector_normalize_short, 2);    // a0 source, a1 destination
GUEST_IMPORT(0x800a1e8c, fixed_sqrt, 1);                // a0 value -> root

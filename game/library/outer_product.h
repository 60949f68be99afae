// The coprocessor's outer product as game code does it inline.
#pragma once
#include "game/records/long_vector.h"
#include "runtime/core/guest_function.h"

// a x b >> 12 (the rotation diagonal it borrows is put back).
void gte_outer_product(guest_context& ctx, const long_vector& a, const long_vector& b, const long_vector& out);

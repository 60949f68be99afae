// Floating-point stand-ins for the game's vector normalising routines, for
// tests that replace them: a0 in, a1 out, unit length 4096, rounded to
// nearest; a zero vector leaves the output as it was.
#pragma once
#include <cmath>

#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/context.h"

template <class vector, class component>
void normalize_stand_in(guest_context& c) {
    const vector in(c, c.a0()), out(c, c.a1());
    const double x = in.x(), y = in.y(), z = in.z(), l = std::sqrt(x * x + y * y + z * z);
    if (l == 0) return;
    out.set_x((component)std::lround(x * 4096 / l));
    out.set_y((component)std::lround(y * 4096 / l));
    out.set_z((component)std::lround(z * 4096 / l));
}
inline void normalize_long_stand_in(guest_context& c) { normalize_stand_in<long_vector, s32>(c); }
inline void normalize_short_stand_in(guest_context& c) { normalize_stand_in<short_vector, s16>(c); }

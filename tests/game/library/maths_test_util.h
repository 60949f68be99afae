// The executable's maths tables as the geometry tests seed them (sine and
// cosine, square roots, arccosine, arctangent), and reference arithmetic in
// 64 bits.
#pragma once
#include <algorithm>
#include <cmath>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "runtime/core/memory.h"

inline s32 table_round(double v) { return (s32)std::lround(v); }

inline void seed_maths_tables(guest_context& ctx) {
    const double pi = 3.14159265358979323846;
    for (u32 i = 0; i < 4096; ++i) {
        const s32 s = table_round(4096 * std::sin(2 * pi * i / 4096)), c = table_round(4096 * std::cos(2 * pi * i / 4096));
        sine_cosine_table.set(ctx, i, (u32)(u16)s | (u32)(u16)c << 16);
    }
    for (u32 m = 64; m < 256; ++m) {
        sqrt_table.set(ctx, m - 64, (s16)table_round(512 * std::sqrt((double)m)));
        inverse_sqrt_table.set(ctx, m - 64, (s16)table_round(4096 * std::sqrt(64.0 / m)));
    }
    for (s32 c = -4096; c <= 4096; ++c)
        arccos_table.set(ctx, (u32)(c + 4096), (s16)table_round(std::acos(c / 4096.0) * 2048 / pi));
    for (u32 q = 0; q <= 1024; ++q) atan_table.set(ctx, q, (s16)table_round(std::atan(q / 1024.0) * 2048 / pi));
}

// floor(sum / 4096) of 64-bit products, clamped to a halfword as IR is.
inline s32 ref_shift(s64 sum) { return (s32)(sum >> 12); }
inline s32 ref_ir(s64 sum) { return std::clamp<s64>(sum >> 12, -32768, 32767); }
inline s32 ref_p(s32 a, s32 b) { return (s32)(((s64)a * b) >> 12); }

// A small deterministic generator for table-driven inputs.
struct test_lcg {
    u32 state = 12345;
    u32 next() { return state = state * 1664525u + 1013904223u; }
    s32 in(s32 lo, s32 hi) { return lo + (s32)(next() % (u32)(hi - lo + 1)); }
};

// Game data the effect builders read, made for tests: the sine/cosine table
// computed from its definition, texture-frame cells, and a seeded random
// generator. Addresses 0x80174000 to 0x8017ffff are free in mesh_bench.
#pragma once
#include <cmath>

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/texture_frame.h"
#include "tests/game/main/effects/mesh_fixture.h"

// Word i: the sine of angle i in the low half, the cosine in the high half (4096 = 1.0).
inline void fill_sine_table(guest_context& ctx) {
    for (u32 i = 0; i < 4096; ++i) {
        const double a = 2.0 * M_PI * i / 4096.0;
        const s16 s = (s16)std::lround(4096.0 * std::sin(a)), c = (s16)std::lround(4096.0 * std::cos(a));
        sine_cosine_table.set(ctx, i, (u32)(u16)s | (u32)(u16)c << 16);
    }
}

// A texture-frame record at `at` named by cell `number`, its corners' words
// derived from `base` so every field is told apart.
inline texture_frame texture_cell(guest_context& ctx, u32 number, u32 at, u16 base, u8 width = 16, u8 height = 16) {
    const texture_frame f(ctx, at);
    f.set_width(width);
    f.set_height(height);
    f.set_corner0_uv(base);
    f.set_clut((u16)(base + 1));
    f.set_corner1_uv((u16)(base + 2));
    f.set_page((u16)(base + 3));
    f.set_corner2((u16)(base + 4));
    f.set_corner3((u16)(base + 5));
    texture_frame_table.set(ctx, number, at);
    return f;
}

// The generator's next values as the game draws them: (seed >> 16) & 0x7fff
// after each step.
inline u32 random_after(u32& seed) {
    seed = seed * 0x41c64e6du + 12345u;
    return (seed >> 16) & 0x7fff;
}

// What the sprite particle types share: the game's random generator, the
// coprocessor's row products, and loading a group's view-space transform.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_arith.h"

namespace particle_maths {

// The game generator: one step, then the new seed.
u32 step_seed(guest_context& ctx);
inline s32 draw(guest_context& ctx) { return (s32)((step_seed(ctx) >> 16) & 0x7fff); }
inline s32 range(guest_context& ctx, s32 a, s32 b) { return a + guest_sdiv(draw(ctx), b - a + 1).rem; }
inline s32 spread(guest_context& ctx, s32 j) { return guest_sdiv(draw(ctx), 2 * j + 1).rem - j; }

// The emitter's burst clock: counts down once a frame; on the frame it passes
// 0 it restarts from the template's range and answers the burst that fits the
// group's room (0 when none fits or bursts are off).
template <class State, class Params>
s32 burst_due(guest_context& ctx, const State& s, const Params& p, s32 room, bool bursts_off) {
    s.set_countdown((s16)(s.countdown() - 1));
    if (s.countdown() != -1) return 0;
    s.set_countdown((s16)range(ctx, p.countdown_min(), p.countdown_max()));
    const s32 burst = (s32)p.burst() < room ? (s32)p.burst() : room;
    return burst <= 0 || bursts_off ? 0 : burst;
}

inline s32 saturate16(s64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : (s32)v; }

// The coprocessor's products: a row of M times v, >> 12, as its 32-bit MAC.
inline s32 mac_row(const s16 m[9], u32 r, const s32 v[3]) {
    return (s32)(((s64)m[3 * r] * v[0] + (s64)m[3 * r + 1] * v[1] + (s64)m[3 * r + 2] * v[2]) >> 12);
}
inline void rotation_of(const gte_matrix& g, s16 m[9]) {
    for (u32 i = 0; i < 9; ++i) m[i] = g.m(i);
}
// A x B column by column, each result saturated to 16 bits.
inline void multiply(const s16 a[9], const s16 b[9], s16 out[9]) {
    for (u32 c = 0; c < 3; ++c) {
        const s32 col[3] = {b[c], b[3 + c], b[6 + c]};
        for (u32 r = 0; r < 3; ++r) out[3 * r + c] = (s16)saturate16(mac_row(a, r, col));
    }
}

// The emitter's frame in the world: rotation = placement x local matrix,
// origin = the local translation placed, in 1/16 units.
void emitter_frame(guest_context& ctx, particle_group g, s16 rotation[9], s32 origin[3]);

// Builds the group's view-space matrix in the scratch matrix (the view's
// rotation, or with `local_space` the view times the group's placement and
// local matrix) and loads it, its translation and the effect far colour into
// the coprocessor.
void view_load(guest_context& ctx, particle_group g, render_view view, bool local_space);

}  // namespace particle_maths

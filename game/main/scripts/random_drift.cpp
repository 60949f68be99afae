// The random drift: a three-component offset that wanders at random inside
// the bounds of its ranges table, one step in about one frame of four. Level
// object modules add it to their positions.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/scripts/scripts.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Steps the game's generator; the new state.
u32 advance(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

// A draw modulo `bound` with a random sign from a second draw. A zero bound
// divides as the console does (the remainder is the draw) without a trap.
s32 signed_draw(guest_context& ctx, s16 bound) {
    const s32 draw = (s32)((advance(ctx) >> 16) & 0x7fff);
    const s32 magnitude = guest_sdiv(draw, bound).rem;
    return (advance(ctx) & 0x10000) != 0 ? -magnitude : magnitude;
}
}  // namespace

GUEST_FUNCTION(0x80096bfc, random_drift_init, () -> void) {
    charge(ctx, 20);
    for (u32 i = 0; i < 3; ++i) random_drift(ctx).set_v(i, (s16)signed_draw(ctx, random_drift_ranges(ctx, i)));
}

GUEST_FUNCTION(0x80096cc8, random_drift_update, () -> void) {
    charge(ctx, 10);
    if ((advance(ctx) & 0x30000) != 0x30000) return;
    for (u32 i = 0; i < 3; ++i) {
        charge(ctx, 20);
        const s16 range = random_drift_ranges(ctx, i);
        s16 value = (s16)(random_drift(ctx).v(i) + signed_draw(ctx, random_drift_steps(ctx, i)));
        if (value < -range) value = (s16)-range;
        if (value > range) value = range;
        random_drift(ctx).set_v(i, value);
    }
}

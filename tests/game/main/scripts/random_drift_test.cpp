/*
 * Tests the random drift, a three-component offset moved by the game's random generator. The tests
 * repeat the generator on the host and step it in parallel, so they can predict both the values
 * and the exact number of draws. That number matters because the seed is global and an extra draw
 * would shift later results.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/scripts/scripts.h"
#include "tests/game/main/call_recorder.h"

namespace {
// Host copy of the generator; unsigned arithmetic wraps at 32 bits, as the sequence requires.
u32 lcg(u32 s) { return s * 0x41c64e6du + 12345u; }
u32 lcg_n(u32 s, u32 n) {
    while (n--) s = lcg(s);
    return s;
}

// Gives all three axes the same range and step and fixes the seed, which makes every run
// repeatable.
struct drift_world : game_machine {
    drift_world(s16 range, s16 step, u32 seed) {
        for (u32 i = 0; i < 3; ++i) {
            random_drift_ranges.set(ctx, i, range);
            random_drift_steps.set(ctx, i, step);
        }
        game_random_seed.set(ctx, seed);
    }
    std::vector<s32> drift() { return {random_drift(ctx).x(), random_drift(ctx).y(), random_drift(ctx).z()}; }
};
}  // namespace

TEST(random_drift, set_up_draws_six_values_into_signed_remainders) {
    const u32 seed = 0x1234567;
    {
        drift_world w(1000, 10, seed);
        call<random_drift_init>(w.ctx);
        EXPECT_EQ(game_random_seed(w.ctx), lcg_n(seed, 6));
        u32 s = seed;
        for (u32 i = 0; i < 3; ++i) {
            s = lcg(s);
            // Each axis takes two draws: bits 16 to 30 of the first give the magnitude, and bit 16
            // of the second gives the sign.
            const s32 magnitude = (s32)((s >> 16) & 0x7fff) % 1000;
            s = lcg(s);
            EXPECT_EQ(w.drift()[i], (s & 0x10000) ? -magnitude : magnitude) << i;
        }
    }
    // A remainder by 1 is 0, so every component must be zero whatever is drawn.
    drift_world ones(1, 1, seed);
    call<random_drift_init>(ones.ctx);
    EXPECT_EQ(ones.drift(), (std::vector<s32>{0, 0, 0}));
}

TEST(random_drift, update_changes_in_frames_whose_draw_has_bits_16_and_17_set) {
    // Find a seed of each kind.
    u32 quiet = 1, moving = 1;
    while ((lcg(quiet) & 0x30000) == 0x30000) ++quiet;
    while ((lcg(moving) & 0x30000) != 0x30000) ++moving;
    {
        drift_world q(100, 50, quiet);
        call<random_drift_update>(q.ctx);
        EXPECT_EQ(game_random_seed(q.ctx), lcg(quiet));
        EXPECT_EQ(q.drift(), (std::vector<s32>{0, 0, 0}));
    }
    drift_world m(100, 50, moving);
    // From -5 a change of at most 49 stays inside the range of 100, so the clamp cannot hide the
    // sum being checked.
    random_drift(m.ctx).set_x(-5);
    call<random_drift_update>(m.ctx);
    // A moving frame takes seven draws, one to decide and two for each axis; a quiet frame takes
    // just the first.
    EXPECT_EQ(game_random_seed(m.ctx), lcg_n(moving, 7));
    const u32 s1 = lcg_n(moving, 2), s2 = lcg(s1);
    const s32 magnitude = (s32)((s1 >> 16) & 0x7fff) % 50;
    EXPECT_EQ(m.drift()[0], -5 + ((s2 & 0x10000) ? -magnitude : magnitude));
}

TEST(random_drift, the_clamp_keeps_every_component_within_its_range) {
    struct {
        s16 range, step;
    } cases[] = {{1, 7}, {3, 100}, {200, 30}};
    for (auto c : cases) {
        drift_world w(c.range, c.step, 99);
        call<random_drift_init>(w.ctx);
        bool reached = false;
        for (int f = 0; f < 2000; ++f) {
            call<random_drift_update>(w.ctx);
            for (s32 v : w.drift()) {
                ASSERT_LE(v, c.range);
                ASSERT_GE(v, -c.range);
                reached |= v == c.range || v == -c.range;
            }
        }
        // Reaching the limit is demanded only where one step can exceed the whole span, as with
        // step 7 and range 1; 30 against 200 gives no such certainty.
        if (c.step > 2 * c.range) { EXPECT_TRUE(reached) << c.range; }  // the clamp is what holds it
    }
}

TEST(random_drift, zero_ranges_and_steps_divide_as_the_console_does) {
    // The remainder by 0 is the draw itself; the clamp to a range of 0 then
    // brings every component back to 0.
    const u32 seed = 0x1234567;
    drift_world w(0, 0, seed);
    call<random_drift_init>(w.ctx);
    const u32 s1 = lcg(seed), s2 = lcg(s1);
    const s32 draw = (s32)((s1 >> 16) & 0x7fff);
    EXPECT_EQ(w.drift()[0], (s2 & 0x10000) ? -draw : draw);
    // Many frames are run because the clamp has an effect only in frames that move.
    for (int f = 0; f < 40; ++f) call<random_drift_update>(w.ctx);
    EXPECT_EQ(w.drift(), (std::vector<s32>{0, 0, 0}));
}

/*
 * Checks the camera effects update by running it on a simulated machine and comparing
 * translations, rotation and effect fields before and after. A fixture seeds the maths tables,
 * stubs the camera lookup and fixes the random seed, so the expected offsets can be computed in
 * the test. Shake tests predict the random draws from the current seed, then let the update
 * consume them. The remaining tests cover bounce, roll and which matrix is moved when the lookup
 * finds no camera.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/gte_matrix.h"
#include "game/records/render_view.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 camera_at = 0x80150000, view_at = 0x80150400, matrix_at = 0x80150800;

struct effects_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    camera_effects_record e = camera_effects(ctx);
    gte_matrix M{ctx, view_camera_state.address + 12};
    // The stub reads this on each call, so a test can set it to 0 after construction to make the
    // lookup fail.
    u32 found = camera_at;

    effects_fixture() {
        seed_maths_tables(ctx);
        stub_at<camera_find>([this](guest_context& c) { c.v0() = c.a0() == view_camera_state.address ? found : 0; });
        camera_state(ctx, camera_at).set_owner(view_camera_state.address);
        // Identity rotation in fixed point, where 4096 stands for 1.0.
        for (u32 i = 0; i < 3; ++i) M.set_rc(i, i, 4096);
        game_random_seed.set(ctx, 777);
    }
    // The draws the shake takes for one frame, from the seed as it stands.
    std::vector<s32> next_draws(u32 n) {
        // Works on a copy of the seed, so call it before the update. From seed 777 the first draw
        // is 8932.
        std::vector<s32> out;
        u32 seed = game_random_seed(ctx);
        for (u32 i = 0; i < n; ++i) {
            seed = seed * 0x41c64e6du + 12345u;
            out.push_back((s32)((seed >> 16) & 0x7fff));
        }
        return out;
    }
};

}  // namespace

TEST(camera_effects, a_shake_moves_the_view_for_its_frames_then_stops) {
    struct case_ {
        s16 amplitude, frames;
        u32 updates;
    };
    // Finite shakes get one update more than their frames, to see the view rest; -1 runs without
    // end.
    for (case_ c : {case_{20, 3, 4}, case_{5, 2, 3}, case_{33, -1, 6}}) {
        effects_fixture f;
        call<camera_effects_init>(f.ctx);
        call<camera_shake_start>(f.ctx, 1, (u32)(s32)c.amplitude, (u32)(s32)c.frames);
        for (u32 u = 0; u < c.updates; ++u) {
            const s32 before[3] = {f.M.t(0), f.M.t(1), f.M.t(2)};
            const u32 seed = game_random_seed(f.ctx);
            const bool moves = c.frames == -1 || (s32)u < c.frames;
            const std::vector<s32> d = f.next_draws(3);
            call<camera_effects_update>(f.ctx);
            for (u32 a = 0; a < 3; ++a) {
                const s32 off = f.M.t(a) - before[a];
                // With amplitude 20, a draw of 8932 gives 12 - 10 = 2; offsets span -10 to 9.
                ASSERT_EQ(off, moves ? d[a] % c.amplitude - (c.amplitude >> 1) : 0) << c.amplitude << " " << u;
                ASSERT_GE(off, -(c.amplitude >> 1));
                ASSERT_LE(off, c.amplitude - 1 - (c.amplitude >> 1));
            }
            EXPECT_EQ(game_random_seed(f.ctx) != seed, moves) << "three draws per moving frame";
        }
        EXPECT_EQ(f.e.shake_on(), c.frames == -1 ? 1u : 0u);
        EXPECT_EQ(f.e.shake_frames(), c.frames == -1 ? -1 : 0);
    }
}

TEST(camera_effects, stopping_a_shake_keeps_its_numbers_and_zero_amplitude_does_not_trap) {
    effects_fixture f;
    call<camera_shake_start>(f.ctx, 1, 20, 9);
    call<camera_shake_start>(f.ctx, 0, 99, 99);
    EXPECT_EQ(f.e.shake_on(), 0u);
    EXPECT_EQ(f.e.shake_amplitude(), 20);
    EXPECT_EQ(f.e.shake_frames(), 9);
    // Half of amplitude 0 is 0 too, so the whole draw becomes the offset.
    call<camera_shake_start>(f.ctx, 1, 0, 1);
    const std::vector<s32> d = f.next_draws(3);
    call<camera_effects_update>(f.ctx);
    EXPECT_EQ(f.M.t(0), d[0]);  // the remainder of a division by 0 is the dividend
}

TEST(camera_effects, a_bounce_decays_and_a_roll_turns_the_view) {
    effects_fixture f;
    f.e.set_bounce_on(1);
    f.e.set_bounce_amplitude(100);
    f.e.set_bounce_decay(30);
    auto sine = [&](u32 a) { return (s32)(s16)(sine_cosine_table(f.ctx, a) & 0xffff); };
    // The angle grows by 400 a frame while the amplitude runs 100, 70, 40, 10. The first frame is
    // 0 because its angle is 0, and the next step, to -20, ends the bounce.
    const s32 want[4] = {0, (70 * sine(400)) >> 12, (40 * sine(800)) >> 12, (10 * sine(1200)) >> 12};
    for (s32 w : want) {
        const s32 y = f.M.t(1);
        ASSERT_EQ(f.e.bounce_on(), 1u);
        call<camera_effects_update>(f.ctx);
        EXPECT_EQ(f.M.t(1) - y, w);
    }
    EXPECT_EQ(f.e.bounce_amplitude(), -20);
    EXPECT_EQ(f.e.bounce_on(), 0u);

    f.e.set_roll(1024);  // a quarter turn about z
    call<camera_effects_update>(f.ctx);
    EXPECT_EQ(f.M.at_rc(0, 0), 0);
    EXPECT_EQ(std::abs(f.M.at_rc(0, 1)), 4096);
    EXPECT_EQ(f.M.at_rc(2, 2), 4096);
}

TEST(camera_effects, without_a_view_nothing_moves_and_the_scope_takes_its_place) {
    effects_fixture f;
    f.found = 0;
    call<camera_shake_start>(f.ctx, 1, 20, 3);
    call<camera_effects_update>(f.ctx);
    // Without a view the shake is held: no frame is counted and no draw is taken.
    EXPECT_EQ(f.e.shake_frames(), 3);
    EXPECT_EQ(game_random_seed(f.ctx), 777u);

    main_view.set(f.ctx, view_at);
    render_view(f.ctx, view_at).set_camera_matrix(matrix_at);
    scope_state(f.ctx).set_mode(1);
    call<camera_effects_update>(f.ctx);
    EXPECT_EQ(f.e.shake_frames(), 2);
    // The OR is nonzero if at least one axis moved, which avoids relying on a single draw giving a
    // nonzero offset.
    EXPECT_NE(gte_matrix(f.ctx, matrix_at).t(0) | gte_matrix(f.ctx, matrix_at).t(1) | gte_matrix(f.ctx, matrix_at).t(2), 0);
    EXPECT_EQ(f.M.t(0), 0);
}

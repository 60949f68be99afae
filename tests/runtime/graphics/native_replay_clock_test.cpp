// The replay clock of the captured batches: its delay follows the jitter
// between captures, moving at most 2 ms a reading.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/core/memory.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/native_replay_clock.h"
#include "tests/runtime/graphics/native_fixture.h"
#include "tests/support/fresh_machine.h"

namespace {

using namespace native_fixture;

native_view_source level_view;
void render_view_make() { level_view = view_source(); }
void table_set(u32 table) { level_view.ot_start = table; }
native_batch* begin() { return native_batch_begin(level_view); }

TEST(native_replay_clock, waits_for_a_full_window_and_moves_at_most_2_ms_a_call) {
    fresh_machine m;
    static double now = 0;
    native3d_links.seconds_now = [] { return now; };
    render_view_make();
    native_batch* b = begin();
    now = 100.0;
    native_batch_capture(b->ot_start);
    double last_delay = 0.07;
    // Calls every 10 ms, 30 ms after the capture: the delay stays until one
    // window has closed, then walks towards 0.032 by at most 2 ms a call.
    bool moved = false;
    for (int i = 0; i < 400; ++i) {
        now = 100.03 + 0.01 * i;
        const double delay = now - replay_clock(0);
        EXPECT_LE(std::fabs(delay - last_delay), 0.002 + 1e-9) << i;
        if (i < 100) {
            EXPECT_NEAR(delay, 0.07, 1e-9) << i;  // no window has closed yet
        }
        moved = moved || std::fabs(delay - 0.07) > 1e-6;
        last_delay = delay;
        if (i % 3 == 2) {
            // A new capture every 30 ms keeps the gaps small.
            table_set(i % 2 ? ot : ot + 0x1000);
            native_batch* n = begin();
            native_batch_capture(n->ot_start);
        }
    }
    EXPECT_TRUE(moved);
    EXPECT_LT(last_delay, 0.07 - 1e-3);
}

// Readings straight after a reset: the clock lags by 70 ms, the same reading
// twice moves nothing, and a capture more than 250 ms old opens no window.
TEST(native_replay_clock, starts_at_seventy_milliseconds_and_ignores_stale_captures) {
    fresh_machine m;
    struct case_ {
        double now, capture, want;
    };
    const case_ cases[] = {{10.0, 9.99, 9.93}, {10.0, 9.99, 9.93}, {10.5, 9.0, 10.43}, {12.0, 9.0, 11.93}};
    for (const case_& c : cases) EXPECT_NEAR(replay_clock_read(0, c.now, c.capture), c.want, 1e-9) << c.now;
    // The other set has its own delay.
    EXPECT_NEAR(replay_clock_read(1, 12.0, 11.99), 11.93, 1e-9);
}

}  // namespace

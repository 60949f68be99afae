#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "runtime/shell/audio_out.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/window.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace {

TEST(audio, queue_limit_and_silence_prefill) {
    struct row {
        int ms, limit, prefill;
    } rows[] = {
        {40, 18, 4}, {200, 62, 20}, {0, 2, 0}, {10, 6, 1}, {100, 42, 10},
        // Out-of-range latencies are clamped: no overflow, pre-fill below the limit.
        {-5, 2, 0}, {600, 62, 60}, {601, 62, 60}, {INT_MAX, 62, 60},
    };
    for (const row& r : rows) {
        EXPECT_EQ(audio_queue_limit(r.ms), r.limit) << r.ms;
        EXPECT_EQ(audio_prefill_buffers(r.ms), r.prefill) << r.ms;
        EXPECT_LT(audio_prefill_buffers(r.ms), audio_queue_limit(r.ms)) << r.ms;
    }
}

struct dummy_audio : fresh_shell {
    dummy_audio() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        opened = audio_open();
    }
    bool opened;
};

TEST(audio, pushes_stay_within_the_queue_limit_and_flush_empties_it) {
    dummy_audio m;
    ASSERT_TRUE(m.opened);
    std::vector<float> second(audio_rate * 2, 0.25f);
    // Half a buffer queues nothing yet.
    audio_push_frames(second.data(), 200);
    EXPECT_EQ(audio_queue_ms(), 0);
    // The first full buffer lands behind 4 buffers of silence (40 ms latency).
    audio_push_frames(second.data(), audio_buffer_frames - 200);
    EXPECT_GE(audio_queue_ms(), 30);
    EXPECT_LE(audio_queue_ms(), 50);
    // Two seconds at once: the rest is dropped at 18 buffers, never waited for.
    audio_push_frames(second.data(), audio_rate);
    audio_push_frames(second.data(), audio_rate);
    EXPECT_LE(audio_queue_ms(), 180);
    EXPECT_GE(audio_queue_ms(), 100);
    audio_flush();
    EXPECT_EQ(audio_queue_ms(), 0);
    // Negative and zero counts do nothing.
    audio_push_frames(second.data(), -5);
    EXPECT_EQ(audio_queue_ms(), 0);
}

TEST(audio, fast_forward_queues_nothing_and_volume_0_still_queues_silence) {
    dummy_audio m;
    ASSERT_TRUE(m.opened);
    std::vector<float> block(audio_buffer_frames * 2, 0.5f);
    fast_forward = true;
    audio_push_frames(block.data(), audio_buffer_frames);
    EXPECT_EQ(audio_queue_ms(), 0);
    fast_forward = false;
    settings.volume = 0;
    audio_push_frames(block.data(), audio_buffer_frames);
    EXPECT_GT(audio_queue_ms(), 0);
}

TEST(audio, without_a_device_pushes_do_nothing) {
    fresh_shell m;
    std::vector<float> block(audio_buffer_frames * 2, 0.5f);
    audio_push_frames(block.data(), audio_buffer_frames);
    EXPECT_EQ(audio_queue_ms(), 0);
}

// A clock that advances only when the pacing sleeps or spins.
double fake_time = 0;
std::vector<int> sleeps;
int reads = 0;
double fake_now() {
    ++reads;
    fake_time += 0.0001;  // each look at the clock costs a little time (spinning)
    return fake_time;
}
void fake_sleep(int ms) {
    sleeps.push_back(ms);
    fake_time += ms / 1000.0;
}

struct fake_clock : fresh_shell {
    fake_clock() {
        fake_time = 0;
        reads = 0;
        sleeps.clear();
        pacing_set_clock(fake_now, fake_sleep);
    }
};

TEST(pacing, next_deadline_and_late_frame_reset) {
    EXPECT_DOUBLE_EQ(pace_next_deadline(0, 0), frame_period);
    EXPECT_DOUBLE_EQ(pace_next_deadline(1.0, 1.05), 1.0 + frame_period);      // 50 ms late: catch up
    EXPECT_DOUBLE_EQ(pace_next_deadline(1.0, 1.2), 1.2 + frame_period);       // 200 ms late: start over
    EXPECT_DOUBLE_EQ(pace_next_deadline(5.0, 4.0), 5.0 + frame_period);       // early: keep the schedule
    EXPECT_DOUBLE_EQ(frame_period, 1001.0 / 60000.0);
}

TEST(pacing, wait_until_sleeps_while_more_than_2ms_remain_then_spins) {
    fake_clock m;
    wait_until(0.0105);
    ASSERT_FALSE(sleeps.empty());
    // 10.4 ms remain at the first look: sleep trunc(10.4 - 1.5) = 8 ms.
    EXPECT_EQ(sleeps[0], 8);
    EXPECT_GE(fake_time, 0.0105);
    EXPECT_LT(fake_time, 0.0105 + 0.0002);
    size_t before = sleeps.size();
    wait_until(fake_time - 1);  // in the past: returns at once
    EXPECT_EQ(sleeps.size(), before);
}

TEST(pacing, frames_run_at_59_94_hz_and_a_stall_restarts_the_schedule) {
    fake_clock m;
    for (int i = 0; i < 60; ++i) pump_and_pace();
    EXPECT_NEAR(fake_time, 60 * frame_period, 0.0003);
    EXPECT_NEAR(frame_time, 60 * frame_period, 1e-9);
    // A stall of half a second: the next frame ends one period after it.
    fake_time += 0.5;
    double stalled = fake_time;
    pump_and_pace();
    EXPECT_NEAR(frame_time, stalled + frame_period, 0.0003);
    EXPECT_NEAR(fake_time, stalled + frame_period, 0.0003);
}

TEST(pacing, fast_forward_does_not_wait) {
    fake_clock m;
    fast_forward = true;
    double start = fake_time;
    for (int i = 0; i < 10; ++i) pump_and_pace();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_LT(fake_time - start, 0.01);
    EXPECT_DOUBLE_EQ(frame_time, fake_time);
}

}  // namespace

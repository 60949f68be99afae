// The replay clock's delay per captured set.
#include "runtime/graphics/native_replay_clock.h"

#include <algorithm>

namespace {

// Times are in seconds. maxima holds the newest window first; window_start 0 means that no window
// has begun.
struct replay_clock_set {
    double delay = 0.07, last_clock = 0, window_start = 0, window_max = 0;
    double maxima[5] = {};
    int maxima_count = 0;
};

struct replay_clock_record {
    replay_clock_set sets[2];
};
replay_clock_record clocks;

}  // namespace

double replay_clock_read(int set, double now, double newest_capture) {
    replay_clock_set& S = clocks.sets[set & 1];
    // A repeated reading at the same time returns the same clock without moving the delay.
    if (now != S.last_clock) {
        const double d = now - newest_capture;
        // Gaps of 250 ms or more, such as a pause, must not stretch the delay.
        if (d > 0 && d < 0.25) {
            S.window_max = std::max(S.window_max, d);
            if (now - S.window_start > 1.0) {
                // The first maximum is dropped because its window had no real start.
                if (S.window_start > 0) {
                    for (int i = std::min(S.maxima_count, 4); i > 0; --i) S.maxima[i] = S.maxima[i - 1];
                    S.maxima[0] = S.window_max;
                    S.maxima_count = std::min(S.maxima_count + 1, 5);
                }
                S.window_start = now;
                S.window_max = 0;
            }
        }
        // Insertion sort into a copy, since maxima must stay in age order. With two values, index
        // 1 picks the larger.
        if (S.maxima_count > 0) {
            double sorted[5];
            for (int i = 0; i < S.maxima_count; ++i) {
                int j = i;
                for (; j > 0 && sorted[j - 1] > S.maxima[i]; --j) sorted[j] = sorted[j - 1];
                sorted[j] = S.maxima[i];
            }
            const double target = sorted[S.maxima_count / 2] + 0.002;
            // A reading 16 ms later moves the delay by at most 0.16 ms, so playback speed barely
            // changes.
            const double step = S.last_clock > 0 ? std::min((now - S.last_clock) * 0.01, 0.002) : 0.0;
            if (S.delay < target)
                S.delay = std::min(S.delay + step, target);
            else
                S.delay = std::max(S.delay - step, target);
        }
        S.last_clock = now;
    }
    return now - S.delay;
}

void native_replay_clock_reset() { clocks = replay_clock_record{}; }

/*
 * Reads a monotonic clock and waits on it through two replaceable function pointers, so wait_until
 * follows a substituted clock too; pacing_clock_start moves only the real clock's zero.
 */
#include "runtime/shell/clock.h"

#include <time.h>

namespace {
double clock_start = 0;

double monotonic() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}
double real_now() { return monotonic() - clock_start; }
void real_sleep(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}
double (*clock_now)() = real_now;
void (*clock_sleep)(int) = real_sleep;
}  // namespace

void pacing_clock_start() { clock_start = monotonic(); }

double seconds_now() { return clock_now(); }

void wait_until(double t) {
    for (;;) {
        double d = t - seconds_now();
        if (d <= 0) return;
        // With 10 ms left this sleeps int(8.5) = 8 ms; the margin absorbs a slightly late wake-up.
        if (d > 0.002)
            clock_sleep(int((d - 0.0015) * 1000));
        else
            __builtin_ia32_pause();
    }
}

void pacing_set_clock(double (*now)(), void (*sleep_ms)(int)) {
    clock_now = now ? now : real_now;
    clock_sleep = sleep_ms ? sleep_ms : real_sleep;
}

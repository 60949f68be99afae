#include "runtime/shell/pacing.h"

#include <time.h>

#include "runtime/shell/eye_view.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

double frame_time = 0;

namespace {
double clock_start = 0;
double deadline = 0;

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
        if (d > 0.002)
            clock_sleep(int((d - 0.0015) * 1000));
        else
            __builtin_ia32_pause();
    }
}

double pace_next_deadline(double previous, double now) {
    return (previous < now - pacing_late_reset ? now : previous) + frame_period;
}

void pump_and_pace() {
    window_pump_events();
    update_cursor_capture();
    if (settings.aspect <= 0) update_horizontal_scale();
    double now = seconds_now();
    if (fast_forward && !menu_is_open()) {
        deadline = frame_time = now;
        return;
    }
    deadline = pace_next_deadline(deadline, now);
    frame_time = deadline;
    // A mod that presents (a head-mounted display) waits in its callback.
    if (present_callback_run(deadline)) {
        present_callback_run(deadline);
        return;
    }
    if (present_in_between_frames(deadline)) return;
    wait_until(deadline);
}

void pacing_set_clock(double (*now)(), void (*sleep_ms)(int)) {
    clock_now = now ? now : real_now;
    clock_sleep = sleep_ms ? sleep_ms : real_sleep;
}

void pacing_reset() {
    deadline = 0;
    frame_time = 0;
    pacing_set_clock(nullptr, nullptr);
}

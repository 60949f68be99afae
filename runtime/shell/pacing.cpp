/*
 * Handles the window's events once a frame, then holds the frame to a deadline kept from call to
 * call; the same value is published as frame_time.
 */
#include "runtime/shell/pacing.h"

#include "runtime/shell/eye_view.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

double frame_time = 0;

namespace {
double deadline = 0;
}  // namespace

double pace_next_deadline(double previous, double now) {
    return (previous < now - pacing_late_reset ? now : previous) + frame_period;
}

void pump_and_pace() {
    window_pump_events();
    update_cursor_capture();
    if (settings.aspect <= 0) update_horizontal_scale();
    double now = seconds_now();
    if (fast_forward && !menu_is_open()) {
        // Keeps the schedule at the present, so normal pacing resumes from here.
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

void pacing_reset() {
    deadline = 0;
    frame_time = 0;
    pacing_set_clock(nullptr, nullptr);
}

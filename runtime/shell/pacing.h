// The frame pacing at the console's 59.94 Hz, on the program's clock.
#pragma once
#include "runtime/shell/clock.h"

constexpr double frame_period = 1001.0 / 60000.0;
// A frame ending later than this restarts the schedule instead of rushing
// to catch up.
constexpr double pacing_late_reset = 0.1;

// Once per guest frame from the frame end: handles the window's events,
// updates the cursor capture and waits for the next frame deadline.
void pump_and_pace();

// The deadline of the frame that ends now (published for the presentation).
extern double frame_time;
// The next deadline after `deadline` at time `now`.
double pace_next_deadline(double deadline, double now);

void pacing_reset();

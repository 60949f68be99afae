// The program's clock: seconds since the window's start, and the waits on it.
#pragma once

// Seconds since pacing_clock_start (the window's start).
double seconds_now();
// Sleeps while more than 2 ms remain, then spins to t.
void wait_until(double t);

void pacing_clock_start();
// Tests replace the clock and the sleep; null restores the real ones.
void pacing_set_clock(double (*now)(), void (*sleep_ms)(int ms));

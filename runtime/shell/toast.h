// The short on-screen notice of the host shell, drawn at the top right by the
// settings UI for 1.6 s; without the UI (software renderer, headless) it is
// only stored (and logged at log level 2).
#pragma once
#include <string>

constexpr double toast_seconds = 1.6;

// Replaces the notice (cut to 95 characters); it shows until now + 1.6 s.
void show_toast(const char* text);
// The last notice shown (at most 95 characters); "" after a reset.
const std::string& last_toast();
// Seconds (the pacing clock) until which the notice shows.
double toast_end_time();
void toast_reset();

// The short on-screen notice of the host shell. Without the settings menu's
// drawing it is only stored (and logged at log level 2).
#pragma once
#include <string>

void show_toast(const char* text);
// The last notice shown (at most 95 characters); "" after a reset.
const std::string& last_toast();
void toast_reset();

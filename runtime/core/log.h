// The program's one logger: standard output and "qel.log" in the working folder.
#pragma once

// From the `log` setting (default 1). Detailed lines are written only at 2 or
// higher; callers test the level themselves.
extern int log_level;

void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the log file; the next line opens (and truncates) it again.
void log_reset();

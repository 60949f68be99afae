// The program's one logger: standard output and "qel.log" in the working folder.
#pragma once
#include "runtime/core/types.h"

// A line of the very same text is written at most this many times in a run
// (a guest stuck on a faulting instruction must not fill the disk); the last
// time says so.
constexpr u32 log_repeat_limit = 20;
// qel.log stops growing at this size (standard output still gets every line);
// 16 MB, smaller in tests.
extern u64 log_file_limit;

// From the `log` setting (default 1). Detailed lines are written only at 2 or
// higher; callers test the level themselves.
extern int log_level;

void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the log file and forgets the lines seen; the next line opens (and
// truncates) it again.
void log_reset();

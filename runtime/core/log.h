// The program's one logger: standard output and "qel.log" in the working
// folder. A log file that cannot be written is said once on standard error.
#pragma once
#include "runtime/core/types.h"

// A line of the very same text is written at most this many times in a run
// (a guest stuck on a faulting instruction must not fill the disk); the last
// time says so.
constexpr u32 log_repeat_limit = 20;
// qel.log stops growing at this size (standard output still gets every line);
// 16 MB, smaller in tests.
constexpr u64 log_file_limit_default = 16u << 20;
extern u64 log_file_limit;

// From the `log` setting (default 1). Detailed lines are written only at 2 or
// higher; callers test the level themselves.
extern int log_level;

// A line is formatted into this many bytes; longer output is cut, keeping
// the line's end.
constexpr int log_line_size = 2048;

void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for what the user must see even with standard output elsewhere
// (start-up failures, refused settings, a folder that cannot be used): the
// line goes to standard error in place of standard output, and to qel.log.
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Start-up holds the log while it may still start the program again (the new
// process logs the same lines): held lines are kept in memory, and
// log_release writes them in order and ends the hold.
void log_hold();
void log_release();

// Flushes and closes the log file. The next line opens it again in the
// working folder of that moment: once this process has made a qel.log, a
// later line is added to the end of the one found there (a report at exit
// never cuts the run's log); where there is none, a new one is made.
void log_close();

// A note logged once (or once for each new value) between machine resets:
// a module keeps one in its own state, at namespace scope, where it joins the
// log's list of notes; log_reset clears them all, so each run, and each test
// on a fresh machine, logs the note again.
struct log_note {
    log_note();
    log_note(const log_note&) = delete;
    log_note& operator=(const log_note&) = delete;
    // True the first time it is asked since the reset.
    bool first();
    // True when `value` differs from the one last passed since the reset
    // (the first value always does).
    bool changed(u32 value);

    bool done = false;
    u32 last = 0;
    log_note* next = nullptr;
};

// From the machine reset: forgets the lines seen (their repeat counts) and
// brings the level and the file limit back to their defaults; every
// log_note is cleared. The file stays
// open: what start-up logged before the reset stays in it (held lines are
// written).
void log_reset();

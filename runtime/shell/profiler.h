// The optional sampling profiler of the main thread, which runs the game, the
// runtime and the host shell. With QEL_PROFILE set (non-empty, not starting
// with "0") a timer signal aimed at the main thread records its instruction
// address every millisecond; when the process exits through exit(), the
// samples are named from the program's own symbol table (demangled) and the
// top 60 names are written to "profile.txt" in the working folder.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/types.h"

// At most this many samples are kept (about 35 minutes); later ones are dropped.
constexpr u32 profiler_capacity = 0x200000;
constexpr int profiler_report_lines = 60;

// Whether a value of QEL_PROFILE asks for the profiler.
bool profiler_wanted(const char* value);
// Starts sampling when QEL_PROFILE asks for it and registers the report with
// the exit handlers. Once per process; a second call does nothing.
void profiler_start();
// Stops sampling and writes "profile.txt" (nothing when not running).
void profiler_report();
bool profiler_running();

// What the signal handler does with one instruction address: kept while fewer
// than profiler_capacity are held.
void profiler_record(u64 address);
u32 profiler_sample_count();
const u64* profiler_samples();

// The name for an instruction address: the demangled function of the
// program's symbol table (at most 255 characters), else the exported symbol
// of a loaded library, else "[library file name]", else "[?]".
std::string profiler_symbol_name(u64 address);
// Totals per name, highest first (equal totals by name).
std::vector<std::pair<std::string, u64>> profiler_rank(const u64* samples, u32 count);
// The report's text for `count` samples and the ranked totals.
std::string profiler_report_text(u32 count, const std::vector<std::pair<std::string, u64>>& ranked);

// Tests: stops sampling without a report and empties the buffer.
void profiler_reset();

// The fatal report: what went wrong, the guest registers and the guest call
// stack, then the end of the process with exit code 3.
#pragma once
#include "runtime/core/types.h"

// Null unless the self-check is on (runtime/machine/self_check.h): told the
// message first. Inside a run of the guest's own code it does not return
// (that run is dropped); otherwise it writes its report and the fatal report
// follows.
extern void (*fatal_check)(const char* message);

// Writes the fatal report for the guest CPU and ends the process with code 3.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// guest_stack_overflow (declared beside the shadow stack in function_table.h)
// is defined here too: it ends in this report.

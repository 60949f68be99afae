// The fatal report: what went wrong, the guest registers and the guest call
// stack, then the end of the process with exit code 3.
#pragma once
#include "runtime/core/types.h"

// Writes the fatal report for the guest CPU and ends the process with code 3.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// guest_stack_overflow (declared beside the shadow stack in function_table.h)
// is defined here too: it ends in this report.

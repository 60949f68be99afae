// The crash report: on a fault of the program itself (SEGV, BUS, ILL, FPE,
// ABRT) one line naming the signal, the code address with its module and the
// frame goes to standard output and "qel.log"; then the default handling
// (core dump, termination by the signal) follows. A fault in the guard page of
// a coroutine stack (or just below the thread's own stack) is a stack overflow
// instead: the guest's fatal report ("FATAL: guest stack overflow: ...", the
// registers and the guest call stack) and exit code 3. A fault while a mod
// library is being started (its loading or its qel_mod_init) is the mod's:
// "FATAL: mod <path> crashed while starting: signal ..." and exit code 3.
#pragma once

void crash_report_install();

// The mod being started (its path, which must stay valid until the mark is
// cleared with null), as the fault handler names it.
void crash_report_mod_starting(const char* path);

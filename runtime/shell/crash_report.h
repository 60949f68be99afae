// The crash report: on a fault of the program itself (SEGV, BUS, ILL, FPE,
// ABRT) one line naming the signal, the code address with its module and the
// frame goes to standard output and "qel.log"; then the default handling
// (core dump, termination by the signal) follows.
#pragma once

void crash_report_install();

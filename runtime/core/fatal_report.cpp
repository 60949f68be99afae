/*
 * Formats the message, lets the self-check see it first, then logs registers and the newest guest
 * calls from the shared guest CPU and shadow stack before exiting.
 */
#include "runtime/core/fatal_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/function_table.h"
#include "runtime/core/context.h"
#include "runtime/core/log.h"

void (*fatal_check)(const char* message);

void fatal_error(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (fatal_check) fatal_check(message);
    const guest_context& ctx = guest_cpu;
    log_printf("FATAL: %s\n pc=%08x ra=%08x sp=%08x cyc=%lld frame=%d\n", message, ctx.pc, ctx.r[reg_ra],
               ctx.r[reg_sp], (long long)ctx.cycles, frame_counter);
    for (int i = 0; i < 32; i += 4)
        log_printf("  r%02d %08x %08x %08x %08x\n", i, ctx.r[i], ctx.r[i + 1], ctx.r[i + 2], ctx.r[i + 3]);
    u32 stack[24];
    int n = shadow_newest(stack, 24);
    // Each entry prints as a space and eight digits, so 24 entries need 24 * 9 characters; the
    // other 64 hold the heading and the terminator.
    char line[24 * 9 + 64];
    int used = std::snprintf(line, sizeof line, " guest call stack (innermost first):");
    for (int i = 0; i < n; ++i) used += std::snprintf(line + used, sizeof line - used, " %08x", stack[i]);
    log_printf("%s\n", line);
    std::exit(3);
}

void guest_stack_overflow() {
    // A depth below the limit is put down to the native stack instead.
    if (shadow_depth >= guest_call_depth_limit)
        fatal_error("guest stack overflow: %u nested calls", shadow_depth);
    fatal_error("guest stack overflow: native stack used up after %u nested calls", shadow_depth);
}

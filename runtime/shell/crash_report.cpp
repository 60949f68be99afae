#include "runtime/shell/crash_report.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/core/context.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/function_table.h"
#include "runtime/core/safe_file.h"

namespace {

// The handler runs on its own stack: a fault caused by an exhausted stack
// still gets its report.
alignas(16) char alternate_stack[64 * 1024];

// The mod code running, read by the handler; and the mods' paths.
volatile s32 mark_mod = -1;
volatile u8 mark_entry = 0;
volatile u32 mark_address = 0;
char mod_paths[crash_report_mods_named][256];

// Only async-signal-safe work from here on: a fixed buffer, no allocation,
// no stdio.
struct line_buffer {
    char text[1024];
    size_t length = 0;
    void put(const char* s) {
        while (*s && length < sizeof text) text[length++] = *s++;
    }
    void hex(unsigned long long v, int min_digits = 1) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v || n < min_digits);
        while (n && length < sizeof text) text[length++] = digits[--n];
    }
    void dec(long long v) {
        if (v < 0) {
            put("-");
            v = -v;
        }
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n && length < sizeof text) text[length++] = digits[--n];
    }
};

void write_all(int fd, const char* data, size_t length) {
    while (length) {
        ssize_t n = write(fd, data, length);
        if (n <= 0) return;
        data += n;
        length -= size_t(n);
    }
}

// Standard output and the end of "qel.log" (not where the program has no
// folder for its files: one there would be someone else's).
void write_out(const line_buffer& line) {
    write_all(STDOUT_FILENO, line.text, line.length);
    if (own_files_refused) return;
    int log = open("qel.log", O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log >= 0) {
        write_all(log, line.text, line.length);
        close(log);
    }
}

// A stack that ran into its guard page is endless guest recursion (or a
// native body's): the guest's fatal report, written as fatal_error writes it,
// and exit code 3.
// Where a stack ran out: a coroutine stack slot's guard page, or the
// thread's own stack (slot < 0).
void put_overflow_place(line_buffer& line, int slot) {
    if (slot >= 0) {
        line.put("guard page of stack slot ");
        line.dec(slot);
        line.put(" reached");
    } else {
        line.put("the thread's own stack ran out");
    }
}

[[noreturn]] void guest_stack_overflow_report(int slot) {
    const guest_context& ctx = guest_cpu;
    line_buffer line;
    line.put("FATAL: guest stack overflow: ");
    put_overflow_place(line, slot);
    line.put("\n pc=");
    line.hex(ctx.pc, 8);
    line.put(" ra=");
    line.hex(ctx.r[reg_ra], 8);
    line.put(" sp=");
    line.hex(ctx.r[reg_sp], 8);
    line.put(" cyc=");
    line.dec(ctx.cycles);
    line.put(" frame=");
    line.dec(frame_counter);
    line.put("\n");
    write_out(line);
    for (int i = 0; i < 32; i += 4) {
        line_buffer row;
        row.put("  r");
        if (i < 10) row.put("0");
        row.dec(i);
        for (int k = 0; k < 4; ++k) {
            row.put(" ");
            row.hex(ctx.r[i + k], 8);
        }
        row.put("\n");
        write_out(row);
    }
    line_buffer calls;
    calls.put(" guest call stack (innermost first):");
    for (u32 i = 0; i < 24 && i < shadow_depth; ++i) {
        calls.put(" ");
        calls.hex(shadow_ring[(shadow_depth - 1 - i) & (shadow_ring_size - 1)], 8);
    }
    calls.put("\n");
    write_out(calls);
    _exit(3);
}

void report(int sig, siginfo_t* info, void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    unsigned long long pc = uc ? (unsigned long long)uc->uc_mcontext.gregs[REG_RIP] : 0;
    unsigned long long sp = uc ? (unsigned long long)uc->uc_mcontext.gregs[REG_RSP] : 0;
    int slot = 0;
    const bool overflow = (sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0 &&
                          coroutine_stack_overflow_at((uintptr_t)info->si_addr, (uintptr_t)sp, &slot);
    const mod_entry entry = (mod_entry)mark_entry;
    const bool mod = entry != mod_entry::none;
    // A mod's own code that ran out of stack is the mod's fault, named as
    // its other faults are; anywhere else it is the guest's.
    if (overflow && !mod) guest_stack_overflow_report(slot);
    Dl_info module{};
    const char* name = "?";
    unsigned long long offset = pc;
    if (pc && dladdr(reinterpret_cast<void*>(pc), &module) && module.dli_fname) {
        name = module.dli_fname;
        offset = pc - (unsigned long long)module.dli_fbase;
    }
    line_buffer line;
    if (mod) {
        line.put("FATAL: mod ");
        line.put(crash_report_mod_path(mark_mod));
        line.put(" crashed while ");
        switch (entry) {
        case mod_entry::starting: line.put("starting"); break;
        case mod_entry::frame_callback: line.put("in its per-frame callback"); break;
        case mod_entry::state_loaded_callback: line.put("in its state-loaded callback"); break;
        case mod_entry::present_callback: line.put("in its present callback"); break;
        case mod_entry::hook:
            line.put("in its hook of ");
            line.hex(mark_address, 8);
            break;
        case mod_entry::none: break;
        }
        line.put(": ");
        if (overflow) {
            line.put("stack overflow (");
            put_overflow_place(line, slot);
            line.put("), ");
        }
        line.put("signal ");
    } else {
        line.put("CRASH: signal ");
    }
    line.dec(sig);
    line.put(" (code ");
    line.dec(info ? info->si_code : 0);
    line.put(") at 0x");
    line.hex(pc);
    line.put(" (");
    line.put(name);
    line.put("+");
    line.hex(offset);
    line.put("), rsp 0x");
    line.hex(sp);
    if (mod) {
        line.put(", frame ");
        line.dec(frame_counter);
        line.put("\n");
        write_out(line);
        // A failure of the mod, not a fault of the program: the fatal
        // error's exit code, and no core dump.
        _exit(3);
    }
    line.put(", frame ");
    line.dec(frame_counter);
    line.put("\n");
    write_out(line);
    // The disposition is back to the default (SA_RESETHAND): raising the
    // signal again ends the process the usual way, also for a signal that
    // was sent rather than caused by the faulting instruction.
    raise(sig);
}

}  // namespace

void crash_report_install() {
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = report;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

void crash_report_mod_name(int index, const char* path) {
    if (index < 0 || index >= crash_report_mods_named) return;
    std::snprintf(mod_paths[index], sizeof mod_paths[index], "%s", path ? path : "");
}

const char* crash_report_mod_path(int index) {
    return index >= 0 && index < crash_report_mods_named && mod_paths[index][0] ? mod_paths[index] : "(unnamed)";
}

mod_call_mark crash_report_mod_mark() {
    mod_call_mark m;
    m.mod = mark_mod;
    m.entry = (mod_entry)mark_entry;
    m.address = mark_address;
    return m;
}

// The entry last: the handler takes a mark as set once its entry is.
void crash_report_mod_mark_set(const mod_call_mark& mark) {
    mark_entry = (u8)mod_entry::none;
    mark_mod = mark.mod;
    mark_address = mark.address;
    mark_entry = (u8)mark.entry;
}

void crash_report_mods_forget() {
    std::memset(mod_paths, 0, sizeof mod_paths);
    crash_report_mod_mark_set({});
}

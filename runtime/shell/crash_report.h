// The crash report: on a fault of the program itself (SEGV, BUS, ILL, FPE,
// ABRT) one line naming the signal, the code address with its module and the
// frame goes to standard output and "qel.log"; then the default handling
// (core dump, termination by the signal) follows. A fault in the guard page of
// a coroutine stack (or just below the thread's own stack) is a stack overflow
// instead: the guest's fatal report ("FATAL: guest stack overflow: ...", the
// registers and the guest call stack) and exit code 3. A fault while the
// program runs a mod's code (its loading and qel_mod_init, a per-frame or
// state-loaded callback, a hook, its present callback) is the mod's:
// "FATAL: mod <path> crashed while <entry>: signal ..." and exit code 3; its
// own stack running out there is too ("...: stack overflow (...), signal ...").
#pragma once
#include "runtime/core/types.h"

void crash_report_install();

// Which of a mod's entry points the program is in.
enum class mod_entry : u8 { none, starting, frame_callback, state_loaded_callback, hook, present_callback };

// What the fault handler names: the mod (its index in load order) and the
// entry, with the European address a hook replaces. A plain record: marks
// are kept on the stacks of the code that set them, save states included.
struct mod_call_mark {
    s32 mod = -1;
    mod_entry entry = mod_entry::none;
    u32 address = 0;
};

// Mods named by the fault handler; a later one is "a mod".
constexpr int crash_report_mods_named = 64;
// The path of mod `index` (copied; cut to 255 characters).
void crash_report_mod_name(int index, const char* path);
// The text the handler writes for a mark ("mods/a.so crashed while starting").
const char* crash_report_mod_path(int index);

mod_call_mark crash_report_mod_mark();
void crash_report_mod_mark_set(const mod_call_mark& mark);

// Marks the mod code run inside its lifetime; the mark before comes back at
// its end. Game code a mod runs (a hook's own body, a call through the API)
// runs under mod_call_scope({}), so a fault there is the program's.
struct mod_call_scope {
    mod_call_mark previous;
    explicit mod_call_scope(const mod_call_mark& mark) : previous(crash_report_mod_mark()) {
        crash_report_mod_mark_set(mark);
    }
    ~mod_call_scope() { crash_report_mod_mark_set(previous); }
    mod_call_scope(const mod_call_scope&) = delete;
    mod_call_scope& operator=(const mod_call_scope&) = delete;
};

// Forgets the mods' names (a reset of the mods host).
void crash_report_mods_forget();

#include "runtime/core/coroutine.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"

// The memory tools need to know which ranges are stacks, or they take every
// switch for a wild stack-pointer jump. The client requests cost nothing when
// the program does not run under them.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define QEL_STACK_REGISTER(low, high) VALGRIND_STACK_REGISTER(low, high)
#else
#define QEL_STACK_REGISTER(low, high) ((void)(low), (void)(high))
#endif

// AddressSanitizer keeps its own idea of the current stack: each switch is
// announced before it (the stack being entered) and confirmed after it, and a
// coroutine's first run confirms its own start.
#if QEL_SANITIZE
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" {
void qel_coroutine_switch(void** save_sp, void* load_sp);
void qel_coroutine_start();
}

namespace {

u8* area = nullptr;
bool area_fixed = false;
u8 slot_in_use[coroutine_slot_count];
u8 slot_committed[coroutine_slot_count];
coroutine host;

// Floating-point control state a new coroutine starts with: the platform's
// defaults (all exceptions masked, round to nearest; x87 extended precision).
constexpr u16 initial_x87_control = 0x37f;
constexpr u32 initial_mxcsr = 0x1f80;

// The guest-call floor of a stack (see native_stack_floor): its low end, above
// the guard page of a slot, plus the reserve; 0 for a stack of unknown bounds.
uintptr_t floor_of(const coroutine& co) {
    if (!co.stack_low) return 0;
    return (uintptr_t)co.stack_low + (co.slot >= 0 ? coroutine_guard_size : 0) + native_stack_reserve;
}

void host_bounds_from_thread() {
    host.slot = -1;
    pthread_attr_t attributes;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
    }
    host.stack_low = (u8*)low;
    host.stack_high = (u8*)low + size;
    const uintptr_t sp = native_stack_pointer();
    if (sp >= (uintptr_t)host.stack_low && sp < (uintptr_t)host.stack_high) native_stack_floor = floor_of(host);
}

void commit_slot(int slot) {
    // The lowest page stays inaccessible: the guard below this stack.
    u8* low = coroutine_stack_base(slot) + coroutine_guard_size;
    u8* high = coroutine_stack_top(slot);
    if (mprotect(low, high - low, PROT_READ | PROT_WRITE) != 0) fatal_error("stack commit failed (slot %d)", slot);
    QEL_STACK_REGISTER(low, high);
    slot_committed[slot] = 1;
}

void check_slot(int slot) {
    if (slot < 0 || slot >= coroutine_slot_count) fatal_error("coroutine slot %d out of range", slot);
    if (!area) fatal_error("coroutine stacks not reserved");
}

}  // namespace

bool coroutine_stacks_init() {
    host_bounds_from_thread();
    if (area) return true;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    // MAP_FIXED_NOREPLACE fails instead of replacing whatever lies there; a
    // kernel that does not know the flag takes the address as a hint only.
    void* p = mmap((void*)coroutine_area_address, coroutine_area_size, PROT_NONE, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != MAP_FAILED && p != (void*)coroutine_area_address) {
        munmap(p, coroutine_area_size);
        p = MAP_FAILED;
    }
    area_fixed = p != MAP_FAILED;
    if (!area_fixed) {
        p = mmap(nullptr, coroutine_area_size, PROT_NONE, flags, -1, 0);
        if (p == MAP_FAILED) return false;
        log_printf("coroutine stacks: fixed address unavailable, save states only within this run\n");
    }
    area = (u8*)p;
    std::memset(slot_in_use, 0, sizeof slot_in_use);
    std::memset(slot_committed, 0, sizeof slot_committed);
    return true;
}

bool coroutine_stacks_fixed() { return area && area_fixed; }
bool coroutine_stacks_reserved() { return area != nullptr; }

u8* coroutine_stack_base(int slot) {
    if (slot <= 0) return area;
    return area + coroutine_main_slot_size + (u64)(slot - 1) * coroutine_slot_size;
}

u8* coroutine_stack_top(int slot) {
    return coroutine_stack_base(slot) + (slot == 0 ? coroutine_main_slot_size : coroutine_slot_size);
}

void coroutine_bind_slot(coroutine& co, int slot) {
    check_slot(slot);
    if (!slot_committed[slot]) commit_slot(slot);
    slot_in_use[slot] = 1;
    co.slot = slot;
    co.stack_low = coroutine_stack_base(slot);
    co.stack_high = coroutine_stack_top(slot);
}

#if QEL_SANITIZE
namespace {
struct first_run {
    coroutine_entry entry;
    void* argument;
};
first_run first_runs[coroutine_slot_count];

// The coroutine whose switch is under way. Each landing learns from the
// sanitizer the bounds of the stack just left, which a coroutine of unknown
// bounds needs when it is switched back to: announcing it as an empty stack
// would leave the sanitizer without any idea of where the stack lies, and the
// poison of frames abandoned by a jump out would never be cleared.
coroutine* leaving = nullptr;

void landed(void* fake_stack) {
    const void* low = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &low, &size);
    if (leaving && !leaving->stack_low) {
        leaving->seen_low = low;
        leaving->seen_size = size;
    }
}

void sanitized_start(void* slot) {
    landed(nullptr);
    const first_run run = first_runs[(intptr_t)slot];
    run.entry(run.argument);
}
}  // namespace
#endif

void coroutine_create(coroutine& co, int slot, coroutine_entry entry, void* argument) {
    if (!area) fatal_error("coroutine stacks not reserved");
    if (slot < 0) {
        for (int i = 1; i < coroutine_slot_count && slot < 0; ++i)
            if (!slot_in_use[i]) slot = i;
        if (slot < 0) fatal_error("out of coroutine stacks");
    }
    coroutine_bind_slot(co, slot);
#if QEL_SANITIZE
    // The slot's last coroutine may have been dropped in the middle of its
    // frames (a test ends with a task suspended): their poison goes with it.
    __asan_unpoison_memory_region(co.stack_low + coroutine_guard_size,
                                  (size_t)(co.stack_high - co.stack_low) - coroutine_guard_size);
    first_runs[slot] = {entry, argument};
    entry = sanitized_start;
    argument = (void*)(intptr_t)slot;
#endif
    // The frame qel_coroutine_switch restores (see coroutine_switch.S), under
    // the start routine's return address and its two words.
    u64* top = (u64*)co.stack_high;
    top[-1] = 0;
    top[-2] = (u64)argument;
    top[-3] = (u64)entry;
    top[-4] = (u64)&qel_coroutine_start;
    for (int i = 5; i <= 10; ++i) top[-i] = 0;  // rbp, rbx, r12..r15
    u64 control = (u64)initial_x87_control | (u64)initial_mxcsr << 32;
    top[-11] = control;
    co.saved_sp = &top[-11];
}

void coroutine_release(coroutine& co) {
    if (co.slot > 0 && co.slot < coroutine_slot_count) slot_in_use[co.slot] = 0;
    co.slot = -1;
    co.saved_sp = nullptr;
}

void coroutine_slots_free_all() { std::memset(slot_in_use + 1, 0, sizeof slot_in_use - 1); }

bool coroutine_slot_in_use(int slot) { return slot >= 0 && slot < coroutine_slot_count && slot_in_use[slot]; }

void coroutine_switch(coroutine& from, coroutine& to) {
    if (!to.saved_sp) fatal_error("switch to a coroutine that was never created");
    native_stack_floor = floor_of(to);
#if QEL_SANITIZE
    void* fake_stack = nullptr;
    if (to.stack_low)
        __sanitizer_start_switch_fiber(&fake_stack, to.stack_low, (size_t)(to.stack_high - to.stack_low));
    else
        __sanitizer_start_switch_fiber(&fake_stack, to.seen_low, to.seen_size);
    leaving = &from;
    qel_coroutine_switch(&from.saved_sp, to.saved_sp);
    landed(fake_stack);
#else
    qel_coroutine_switch(&from.saved_sp, to.saved_sp);
#endif
}

coroutine& host_coroutine() { return host; }

bool coroutine_stack_overflow_at(uintptr_t address, uintptr_t sp, int* slot) {
    if (area) {
        const uintptr_t base = (uintptr_t)area;
        for (uintptr_t a : {address, sp}) {
            if (a < base || a >= base + coroutine_area_size) continue;
            int n = a < base + coroutine_main_slot_size
                        ? 0
                        : 1 + (int)((a - base - coroutine_main_slot_size) / coroutine_slot_size);
            if (a - (uintptr_t)coroutine_stack_base(n) < coroutine_guard_size) {
                *slot = n;
                return true;
            }
        }
    }
    // The kernel keeps a gap of 1 MB below a thread's stack.
    const uintptr_t low = (uintptr_t)host.stack_low;
    if (low && address < low && low - address <= (1u << 20)) {
        *slot = -1;
        return true;
    }
    return false;
}

void coroutines_reset() {
    std::memset(slot_in_use, 0, sizeof slot_in_use);
    host.saved_sp = nullptr;
    native_stack_floor = 0;
    host_bounds_from_thread();
}

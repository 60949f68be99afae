// Cooperative coroutines on the main thread: one reservation of stack memory
// cut into slots, a coroutine record, creation and switching.
//
// Recompiled guest functions keep their locals on the native stack, so a guest
// thread that stops in the middle of a function (a game task, or the guest's
// main thread while the host saves a state) needs a native stack of its own.
// Save states store the used part of those stacks, so the area is reserved at
// a fixed address whenever the system allows it: native return addresses and
// frame pointers saved in one run are then valid in the next.
//
// Slot 0 (64 MB) belongs to the guest's main thread, slots 1..511 (1 MB each)
// to the guest's tasks. The lowest page of every slot stays inaccessible, so
// an overflowing stack faults instead of overwriting its neighbour.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core/types.h"

constexpr u64 coroutine_area_address = 0x200000000000ull;
constexpr u64 coroutine_area_size = 0x23f00000ull;
constexpr u64 coroutine_main_slot_size = 0x4000000ull;
constexpr u64 coroutine_slot_size = 0x100000ull;
constexpr int coroutine_slot_count = 512;
constexpr u64 coroutine_guard_size = 0x1000;

struct coroutine {
    void* saved_sp = nullptr;  // where its stack stood when it last switched away; null when never started or released
    s32 slot = -1;             // stack slot; -1 for none and for the host coroutine
    u8* stack_low = nullptr;   // lowest address of its stack
    u8* stack_high = nullptr;  // one past its highest address
#if QEL_SANITIZE
    // For AddressSanitizer: the stack a coroutine of unknown bounds (one that
    // runs on a stack it did not make, as the guest's main thread does on a
    // test's own stack) was on when it last switched away.
    const void* seen_low = nullptr;
    size_t seen_size = 0;
#endif
};

using coroutine_entry = void (*)(void* argument);

// Reserves the area once per process (later calls only refresh the host
// coroutine). False when no reservation could be made at all.
bool coroutine_stacks_init();
bool coroutine_stacks_fixed();
bool coroutine_stacks_reserved();

u8* coroutine_stack_base(int slot);
u8* coroutine_stack_top(int slot);

// Prepares `co` to run entry(argument) on the slot's stack the first time it
// is switched to. slot < 0 takes the first free slot from 1 upwards. The entry
// must never return: it ends by switching away for good.
void coroutine_create(coroutine& co, int slot, coroutine_entry entry, void* argument);
// Commits the slot on first use, marks it in use and sets the record's bounds.
void coroutine_bind_slot(coroutine& co, int slot);
// Forgets the stack; slot 0 stays marked in use. Committed memory stays.
void coroutine_release(coroutine& co);
// Clears the in-use flags of slots 1..511 (before a state rebuilds them).
void coroutine_slots_free_all();
bool coroutine_slot_in_use(int slot);

// Suspends the running code into `from` and resumes `to`. No system call.
void coroutine_switch(coroutine& from, coroutine& to);

// The thread's own stack, switched back to by the guest's main thread.
coroutine& host_coroutine();

// For the fault handler (async-signal-safe): whether a fault at `address` with
// the stack pointer at `sp` is a stack overflow, i.e. either lies in the guard
// page of a slot (its number goes to *slot) or just below the thread's own
// stack (*slot = -1).
bool coroutine_stack_overflow_at(uintptr_t address, uintptr_t sp, int* slot);

// Machine reset: every slot free again. The reservation is kept for the
// process, so fresh machines in one process reuse it.
void coroutines_reset();

// Ties recompiled native functions to guest addresses: the main function table
// with its direct lookup, the hook slots, the overlay descriptors with the list
// of loaded overlays, and the shadow call stack the entry wrappers keep.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core/context.h"

using guest_body = void (*)(guest_context&);
using guest_entry = void (*)(guest_context&);
// A hook receives the context and the function's own body, which it may run.
using guest_hook = void (*)(guest_context&, guest_body);

// What the registration macros record for every hand-written guest function
// (collected from the link into one section; see guest_function.h).
struct guest_function_record {
    u32 address;           // main executable: guest address; overlay: offset from its base
    u32 reserved;
    const char* overlay;   // overlay name, null for the main executable
    const char* name;
    guest_entry entry;
    guest_body body;
    guest_hook* hook;      // the function's hook slot
};

struct function_table_row {
    u32 address;
    u32 reserved;
    guest_entry entry;
};

struct overlay_descriptor {
    const char* name;
    u32 image_size;
    u32 word_sum;                         // 32-bit wrapping sum of the image's whole words
    const function_table_row* rows;       // offsets ascending
    u64 row_count;
    u32* base;                            // base-address variable read by the wrappers
};

struct loaded_overlay {
    int descriptor;                       // index into the active descriptors
    u32 base;                             // image start with bit 31 set
    std::vector<guest_entry> table;       // per word of the image, null where no function starts
};

// The window of the direct lookup table.
constexpr u32 main_window_start = 0x80010000;
constexpr u32 main_window_size = 0xe0000;
constexpr u32 shadow_ring_size = 4096;

// Shadow call stack: the depth is global; the ring in use belongs to the
// running guest thread (the main ring otherwise).
extern u32 shadow_main_ring[shadow_ring_size];
extern u32* shadow_ring;
extern u32 shadow_depth;

// Guest calls nest at most this deep (the shadow depth of one guest thread).
// Far beyond any depth the game reaches, so only endless recursion meets it;
// at the few hundred bytes of native stack a native call takes it stays well
// inside a task's 1 MB stack, and the ring still holds the whole call stack.
constexpr u32 guest_call_depth_limit = 1024;
// Native stack kept free below a guest call for the fatal report.
constexpr uintptr_t native_stack_reserve = 64 * 1024;
// Lowest native stack address a guest call may start from: the running
// stack's low end plus the reserve, set at every coroutine switch; 0 while
// the running stack is not known (then only the depth is checked).
extern uintptr_t native_stack_floor;

// A guest call nested past the depth limit, or with the native stack nearly
// used up: the fatal report (exit code 3) with the guest call stack.
[[noreturn, gnu::cold]] void guest_stack_overflow();

inline uintptr_t native_stack_pointer() {
    uintptr_t sp;
    asm("mov %%rsp, %0" : "=r"(sp));
    return sp;
}

// Every guest call passes here: the entry wrappers and the interpreter.
inline void shadow_push(u32 address) {
    if (shadow_depth >= guest_call_depth_limit || native_stack_pointer() < native_stack_floor) [[unlikely]]
        guest_stack_overflow();
    shadow_ring[shadow_depth & (shadow_ring_size - 1)] = address;
    ++shadow_depth;
}

// Newest first; at most `count` and at most the depth.
int shadow_newest(u32* out, int count);

// Entry wrapper shared by every recompiled function.
inline void guest_enter(guest_context& ctx, u32 address, guest_hook hook, guest_body body) {
    shadow_push(address);
    if (hook)
        hook(ctx, body);
    else
        body(ctx);
    --shadow_depth;
}

// Builds the main table, the direct lookup and the overlay rows from every
// registered function, restores the built-in overlay descriptors and clears
// hooks, the overlay list and the shadow stack; overlays run natively again
// (`overlays_native` = 1). Duplicate or misplaced
// registrations end the program at start-up.
void function_tables_init();

const std::vector<function_table_row>& main_function_table();
const std::vector<overlay_descriptor>& overlay_descriptors();
const std::vector<loaded_overlay>& loaded_overlays();
// The overlays of the game, in descriptor order.
constexpr int builtin_overlay_count = 24;

// Adds a descriptor of the caller's own (tests: the real word sums only match
// the user's disc); its rows come from functions registered under its name.
// Returns its index. Cleared again by function_tables_init.
int overlay_descriptor_add(const char* name, u32 image_size, u32 word_sum, u32* base);

guest_entry host_function_for(u32 address);
bool hook_set(u32 address, guest_hook hook);
void overlay_register(u32 start, u32 end);

// Replaces the loaded-overlay list (state loading): each entry is rebuilt from
// its descriptor. Indexes must be valid.
struct overlay_binding {
    int descriptor;
    u32 base;
};
void loaded_overlays_restore(const std::vector<overlay_binding>& list);

// Setting `overlays_native` (default 1): 0 interprets every overlay.
extern int overlays_native;

// What every entry wrapper needs: the function types, the registration
// record, the main window, the shadow call stack and the wrapper itself. The
// tables built from the registrations are in function_table.h.
#pragma once
#include <cstdint>

#include "runtime/core/context.h"

using guest_body = void (*)(guest_context&);
using guest_entry = void (*)(guest_context&);
// A hook receives the context and the function's own body, which it may run.
using guest_hook = void (*)(guest_context&, guest_body);

// What the registration macros record for every hand-written guest function
// (collected from the link into one section; see guest_function.h).
struct guest_function_record {
    u32 address;           // main executable: guest address; overlay: offset from its base
    u32 result;            // registers its declared result fills: 0 none, 1 v0, 2 v0 and v1
    const char* overlay;   // overlay name, null for the main executable
    const char* name;
    guest_entry entry;
    guest_body body;
    guest_hook* hook;      // the function's hook slot
    const char* file;      // where the body is defined (tools/qel_functions shows it)
    u32 line;
};

// Why a guest function that the code names has no native body. Its calls run
// the disc's code in the interpreter either way.
enum class no_body_reason : u32 {
    disc_code,   // none is written by design: the game's own code is the behaviour
    image_data,  // a body needs data of this image that is not known (its case
                 // labels, tables or offsets), so the image's code runs
    not_written, // a body could be written from what is known; none is yet
};

// What the registration macros record for every function without a native
// body that the code names: GUEST_IMPORT, GUEST_OVERLAY_IMPORT,
// GUEST_INTERPRETED and IMAGE_INTERPRETED (gathered as the program starts;
// docs/interpreted.md is written from them).
struct guest_interpreted_record {
    u32 address;            // main executable: guest address; overlay: offset
                            // from its base (image_offset_unknown: not known)
    no_body_reason reason;
    const char* overlay;    // overlay name, null for the main executable
    const char* name;
    const char* note;       // what is missing or what the code is; may be empty
    const char* file;       // where it is declared
    u32 line;
};
constexpr u32 image_offset_unknown = 0xffffffff;
// Adds a record to the list guest_interpreted_records() gives (function_table.h);
// returns true. Called by the registration macros only.
bool guest_interpreted_add(const guest_interpreted_record& record);

// An overlay of the game's list (see GUEST_OVERLAY_LIST): its name, the size
// and the word sum of its loaded image, and the base-address variable its
// functions' entry wrappers read.
struct overlay_registration {
    const char* name;
    u32 image_size;
    u32 word_sum;     // 32-bit wrapping sum of the image's whole words
    u32* base;
};
// One list of overlays as the linker gathers it into its section.
struct overlay_list_record {
    const overlay_registration* overlays;
    u32 count;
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

// Null unless the native bodies are being checked against the guest's own
// code (runtime/machine/self_check.h): every native entry then passes through
// it, and it runs the hook or the body itself.
extern void (*native_entry_check)(guest_context& ctx, u32 address, guest_hook hook, guest_body body);

// Null unless the self-check follows the stack a checked call uses: then told
// sp wherever guest code may move it further down than a call's entry shows
// (a native body's guest frame, arguments past the fourth, and in the
// interpreter every instruction that writes sp).
extern void (*guest_sp_watch)(u32 sp);

// Entry wrapper shared by every recompiled function.
inline void guest_enter(guest_context& ctx, u32 address, guest_hook hook, guest_body body) {
    shadow_push(address);
    if (native_entry_check) [[unlikely]]
        native_entry_check(ctx, address, hook, body);
    else if (hook)
        hook(ctx, body);
    else
        body(ctx);
    --shadow_depth;
}

// How a hand-written guest function is declared, defined, registered and called.
//
//   header:  GUEST_DECLARE(0x8009ba7c, heap_alloc);
//   source:  GUEST_FUNCTION(0x8009ba7c, heap_alloc) { ... ctx.v0() = ...; }
//   callers: u32 p = call<heap_alloc>(ctx, size, tag);
//
// The definition repeats the address next to the body and must agree with the
// declaration. GUEST_FUNCTION emits the entry wrapper (shadow call stack, hook
// slot) and a registration record that the linker gathers into one section;
// function_tables_init builds the tables from it and rejects duplicates.
// Overlay functions use GUEST_OVERLAY_DECLARE / GUEST_OVERLAY_FUNCTION with the
// overlay's name and the function's offset from the overlay base.
#pragma once
#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlays.h"

#define QEL_GUEST_SECTION "qel_guest_functions"

#define GUEST_DECLARE(addr, fn)                                                          \
    struct fn {                                                                          \
        static constexpr u32 address = (addr);                                           \
        static void entry(guest_context& ctx);                                           \
        static void body(guest_context& ctx);                                            \
        static guest_hook hook;                                                          \
    };                                                                                   \
    static_assert(((addr) & 3) == 0, #fn ": guest function address must be word aligned"); \
    static_assert((addr) >= main_window_start && (addr) < main_window_start + main_window_size, \
                  #fn ": guest function address outside the main executable")

// The section holds pointers (plain 8-byte words) so the linker packs it densely.
#define QEL_REGISTER_GUEST(addr, ov, fn)                                                 \
    static const guest_function_record fn##_record_ = {(addr), 0, ov, #fn, &fn::entry, &fn::body, &fn::hook}; \
    [[gnu::used, gnu::section(QEL_GUEST_SECTION)]] static const guest_function_record* const \
        fn##_registration_ = &fn##_record_

#define GUEST_FUNCTION(addr, fn)                                                         \
    static_assert(fn::address == (addr), #fn ": address differs from its declaration");  \
    guest_hook fn::hook = nullptr;                                                       \
    void fn::entry(guest_context& ctx) { guest_enter(ctx, (addr), fn::hook, &fn::body); } \
    QEL_REGISTER_GUEST(addr, nullptr, fn);                                               \
    void fn::body([[maybe_unused]] guest_context& ctx)

#define GUEST_OVERLAY_DECLARE(ov, off, fn)                                               \
    struct fn {                                                                          \
        static constexpr u32 offset = (off);                                             \
        static u32 address() { return overlay_base_##ov + (off); }                       \
        static void entry(guest_context& ctx);                                           \
        static void body(guest_context& ctx);                                            \
        static guest_hook hook;                                                          \
    };                                                                                   \
    static_assert(((off) & 3) == 0, #fn ": overlay function offset must be word aligned")

#define GUEST_OVERLAY_FUNCTION(ov, off, fn)                                              \
    static_assert(fn::offset == (off), #fn ": offset differs from its declaration");     \
    guest_hook fn::hook = nullptr;                                                       \
    void fn::entry(guest_context& ctx) {                                                 \
        guest_enter(ctx, overlay_base_##ov + (off), fn::hook, &fn::body);                \
    }                                                                                    \
    QEL_REGISTER_GUEST(off, #ov, fn);                                                    \
    void fn::body([[maybe_unused]] guest_context& ctx)

// Calls a guest function through its entry wrapper: up to four arguments in
// a0-a3, further ones in the caller's argument area above sp + 16. Returns v0.
template <class... A>
void set_guest_arguments(guest_context& ctx, A... args) {
    static_assert(sizeof...(A) <= 8, "at most eight guest arguments");
    const u32 values[] = {(u32)args..., 0u};
    for (unsigned i = 0; i < sizeof...(A); ++i) {
        if (i < 4)
            ctx.r[reg_a0 + i] = values[i];
        else
            guest_write32(ctx, ctx.r[reg_sp] + 4 * i, values[i]);
    }
}

template <class F, class... A>
u32 call(guest_context& ctx, A... args) {
    set_guest_arguments(ctx, args...);
    F::entry(ctx);
    return ctx.r[reg_v0];
}

// Calls guest code by address with up to eight arguments, like call<F>: the
// target's entry wrapper when it has a native body, the firmware or the
// interpreter otherwise. Used for neighbours that may have no native body and
// for function pointers read from guest memory. Returns v0.
template <class... A>
u32 call_address(guest_context& ctx, u32 address, A... args) {
    set_guest_arguments(ctx, args...);
    call_guest_native(ctx, address);
    return ctx.r[reg_v0];
}

// The guest stack frame of a native body: reserves `size` bytes below sp for
// locals whose address guest code sees and for outgoing arguments beyond the
// fourth (at frame + 16), and gives them back when the body ends.
struct guest_frame {
    guest_context& ctx;
    u32 size;
    guest_frame(guest_context& c, u32 bytes) : ctx(c), size((bytes + 7) & ~7u) { ctx.r[reg_sp] -= size; }
    ~guest_frame() { ctx.r[reg_sp] += size; }
    guest_frame(const guest_frame&) = delete;
    guest_frame& operator=(const guest_frame&) = delete;
    u32 base() const { return ctx.r[reg_sp]; }
};

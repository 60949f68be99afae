// How a hand-written guest function is declared, defined, registered and called.
//
//   header:  GUEST_DECLARE(0x8009ba7c, heap_alloc, 2);
//   source:  GUEST_FUNCTION(0x8009ba7c, heap_alloc) { ... ctx.v0() = ...; }
//   callers: u32 p = call<heap_alloc>(ctx, size, tag);
//
// The declaration gives the guest address, the name and the number of
// arguments (`guest_variadic(n)`: n or more); call<> checks the count at
// compile time. The definition repeats the address next to the body and must
// agree with the declaration. GUEST_FUNCTION emits the entry wrapper (shadow
// call stack, hook slot) and a registration record that the linker gathers
// into one section; function_tables_init builds the tables from it and
// rejects duplicates.
//
// A neighbour that has no native body yet is declared once as an import:
//
//   GUEST_IMPORT(0x800af9d4, cd_read_start, 3);
//
// and called like any other guest function, call<cd_read_start>(ctx, n, dst,
// mode): the call goes by guest address, so it reaches a native entry that is
// registered at run time (a hook, a test stand-in), else the firmware or the
// interpreter on the disc's code. When the body is written, the import line
// becomes its GUEST_DECLARE line and no caller changes.
//
// Overlay functions use GUEST_OVERLAY_DECLARE / GUEST_OVERLAY_FUNCTION with the
// overlay's name and the function's offset from the overlay base.
#pragma once
#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlays.h"

#define QEL_GUEST_SECTION "qel_guest_functions"

// Number of arguments a guest function takes: `fixed` exactly, or at least
// `fixed` when it takes further values (a format and its values).
struct guest_arity {
    u32 fixed;
    bool variadic;
    constexpr guest_arity(u32 n, bool more = false) : fixed(n), variadic(more) {}
    constexpr bool accepts(u32 n) const { return variadic ? n >= fixed : n == fixed; }
};
constexpr guest_arity guest_variadic(u32 fixed) { return guest_arity(fixed, true); }

#define QEL_GUEST_ADDRESS_CHECKS(addr, fn)                                            \
    static_assert(((addr) & 3) == 0, #fn ": guest function address must be word aligned"); \
    static_assert((addr) >= main_window_start && (addr) < main_window_start + main_window_size, \
                  #fn ": guest function address outside the main executable");          \
    static_assert(fn::arity.fixed <= 10, #fn ": at most ten guest arguments")

#define GUEST_DECLARE(addr, fn, n)                                                       \
    struct fn {                                                                          \
        static constexpr u32 address = (addr);                                           \
        static constexpr guest_arity arity = (n);                                        \
        static constexpr bool native = true;                                             \
        static void entry(guest_context& ctx);                                           \
        static void body(guest_context& ctx);                                            \
        static guest_hook hook;                                                          \
    };                                                                                   \
    QEL_GUEST_ADDRESS_CHECKS(addr, fn)

// A guest function of the main executable without a native body: its entry
// calls it by address.
#define GUEST_IMPORT(addr, fn, n)                                                        \
    struct fn {                                                                          \
        static constexpr u32 address = (addr);                                           \
        static constexpr guest_arity arity = (n);                                        \
        static constexpr bool native = false;                                            \
        static void entry(guest_context& ctx) { call_guest_native(ctx, address); }     \
    };                                                                                   \
    QEL_GUEST_ADDRESS_CHECKS(addr, fn)

// The section holds pointers (plain 8-byte words) so the linker packs it densely.
#define QEL_REGISTER_GUEST(addr, ov, fn)                                                 \
    static const guest_function_record fn##_record_ = {(addr), 0, ov, #fn, &fn::entry, &fn::body, &fn::hook}; \
    [[gnu::used, gnu::section(QEL_GUEST_SECTION)]] static const guest_function_record* const \
        fn##_registration_ = &fn##_record_

#define GUEST_FUNCTION(addr, fn)                                                         \
    static_assert(fn::native, #fn ": declared by GUEST_IMPORT; make that line GUEST_DECLARE"); \
    static_assert(fn::address == (addr), #fn ": address differs from its declaration");  \
    guest_hook fn::hook = nullptr;                                                       \
    void fn::entry(guest_context& ctx) { guest_enter(ctx, (addr), fn::hook, &fn::body); } \
    QEL_REGISTER_GUEST(addr, nullptr, fn);                                               \
    void fn::body([[maybe_unused]] guest_context& ctx)

#define GUEST_OVERLAY_DECLARE(ov, off, fn, n)                                            \
    struct fn {                                                                          \
        static constexpr u32 offset = (off);                                             \
        static constexpr guest_arity arity = (n);                                        \
        static constexpr bool native = true;                                             \
        static u32 address() { return overlay_base_##ov + (off); }                       \
        static void entry(guest_context& ctx);                                           \
        static void body(guest_context& ctx);                                            \
        static guest_hook hook;                                                          \
    };                                                                                   \
    static_assert(((off) & 3) == 0, #fn ": overlay function offset must be word aligned"); \
    static_assert(fn::arity.fixed <= 10, #fn ": at most ten guest arguments")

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
    static_assert(sizeof...(A) <= 10, "at most ten guest arguments");
    const u32 values[] = {(u32)args..., 0u};
    for (unsigned i = 0; i < sizeof...(A); ++i) {
        if (i < 4)
            ctx.r[reg_a0 + i] = values[i];
        else
            guest_write32(ctx, ctx.r[reg_sp] + 4 * i, values[i]);
    }
}

// The argument count must be one the callee's declaration accepts.
template <class F, class... A>
    requires(F::arity.accepts(sizeof...(A)))
u32 call(guest_context& ctx, A... args) {
    set_guest_arguments(ctx, args...);
    F::entry(ctx);
    return ctx.r[reg_v0];
}

// Calls guest code by an address read from guest memory (handlers, callbacks,
// service-table slots) with up to ten arguments: the target's entry wrapper
// when it has a native body, the firmware or the interpreter otherwise.
// Returns v0. Functions known by name are called with call<F>, imports too.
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

// How a hand-written guest function is declared, defined, registered and called.
//
//   header:  GUEST_DECLARE(0x8009ba7c, heap_alloc, (u32 bytes, u32 tag) -> u32);
//   source:  GUEST_FUNCTION(0x8009ba7c, heap_alloc, (u32 bytes, u32 tag) -> u32) { ... return user; }
//   callers: u32 p = call<heap_alloc>(ctx, size, tag);
//
// The declaration gives the guest address, the name and the signature: the
// parameters with their types and names, and the result. Parameter types are
// guest register values (u8, s8, u16, s16, u32, s32: what the register holds
// after the caller's conversion) or guest records, which arrive as a view of
// the record at the address passed; a trailing `guest_varargs` takes further
// values (a format and its values). The result is void, a register value, a
// record (returned by its address) or `guest_v0_v1`.
//
// The definition repeats the signature next to the body; the compiler rejects
// one that disagrees with the declaration. The body reads its parameters by
// name and returns its result; the entry wrapper reads them from a0-a3 and the
// caller's argument area (sp + 16 up) and leaves the result in v0.
// GUEST_FUNCTION emits the entry wrapper (shadow call stack, hook slot) and a
// registration record that the linker gathers into one section;
// function_tables_init builds the tables from it and rejects duplicates.
//
// A neighbour that has no native body is declared once as an import, with
// the reason it has none (a no_body_reason: disc_code, image_data or
// not_written):
//
//   GUEST_IMPORT(0x800af9d4, cd_read_start, (s32 sectors, u32 destination, u32 mode) -> s32, disc_code);
//
// and called like any other guest function: the call goes by guest address,
// so it reaches a native entry that is registered at run time (a hook, a test
// stand-in), else the firmware or the interpreter on the disc's code. When a
// body is written, the import line becomes its GUEST_DECLARE line and no
// caller changes. Every import is recorded, with its reason, for the list of
// code without a native body (docs/interpreted.md, tools/qel_functions);
// GUEST_INTERPRETED records one that native code only names by address.
//
// call<F> checks the count and the type of every argument against F's
// declaration: integers of at most 32 bits for register values (no floating
// point, no 64-bit values, no pointers), a record of the parameter's own type
// or an address for a record. Arguments five and up go to an argument area
// that the call opens below sp, as compiled code does, so a call never writes
// into the frame of the function that called the caller.
//
// Overlay functions use GUEST_OVERLAY_DECLARE / GUEST_OVERLAY_FUNCTION with the
// overlay's name and the function's offset from the overlay base. The
// declaration names the overlay's base-address variable, overlay_base_<name>;
// the game defines it beside its overlay list, which it hands to the runtime
// with GUEST_OVERLAY_LIST (the size and word sum that recognise each loaded
// image).
#pragma once
#include <concepts>
#include <type_traits>
#include <utility>

#include "runtime/core/dispatch.h"
#include "runtime/core/guest_entry.h"
#include "runtime/core/memory.h"

#define QEL_GUEST_SECTION "qel_guest_functions"
#define QEL_OVERLAY_SECTION "qel_guest_overlays"

// ---- Value types of parameters and results ---------------------------------

// A value that fits a guest register as it stands: an integer or enumeration
// of at most 32 bits.
template <class T>
concept guest_register_value =
    (std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) <= 4 && !std::is_same_v<T, bool>;

// The register value types a declaration may name.
template <class T>
concept guest_value_type = std::is_same_v<T, u8> || std::is_same_v<T, s8> || std::is_same_v<T, u16> ||
                           std::is_same_v<T, s16> || std::is_same_v<T, u32> || std::is_same_v<T, s32>;

// A view of a guest record: built from the context and an address, with the
// address in `at`.
template <class T>
concept guest_record_view = requires(T r, guest_context& ctx, u32 address) {
    { r.at } -> std::convertible_to<u32>;
    T(ctx, address);
};

// Further values after the named parameters: value(i) is the i-th of them, as
// the caller passed it (registers first, then the caller's argument area).
// `first` is the argument position of value(0).
struct guest_varargs {
    guest_context* ctx;
    u32 first;
    u32 registers[4];  // a0-a3 at entry: the body may call others and change them
    u32 entry_sp;

    guest_varargs(guest_context& c, u32 position)
        : ctx(&c), first(position), registers{c.r[reg_a0], c.r[reg_a1], c.r[reg_a2], c.r[reg_a3]},
          entry_sp(c.r[reg_sp]) {}
    // Argument position n (0 = a0) as the caller passed it.
    u32 argument(u32 n) const { return n < 4 ? registers[n] : guest_read32(*ctx, entry_sp + 4 * n); }
    u32 value(u32 i) const { return argument(first + i); }
    // Guest address of argument position n's slot in the caller's argument
    // area (positions 0-3 are their home slots).
    u32 slot_address(u32 n) const { return entry_sp + 4 * n; }
};

// A result in v0 and v1.
struct guest_v0_v1 {
    u32 v0;
    u32 v1;
};

// The registers a result type fills (the registration record keeps it).
template <class R>
constexpr u32 guest_result_registers() {
    if constexpr (std::is_void_v<R>)
        return 0;
    else if constexpr (std::is_same_v<R, guest_v0_v1>)
        return 2;
    else
        return 1;
}

template <class T>
concept guest_param_type = guest_value_type<T> || guest_record_view<T> || std::is_same_v<T, guest_varargs>;

template <class T>
concept guest_result_type =
    std::is_void_v<T> || guest_value_type<T> || guest_record_view<T> || std::is_same_v<T, guest_v0_v1>;

// Type number I of a list.
template <std::size_t I, class T, class... R>
struct guest_type_at {
    using type = typename guest_type_at<I - 1, R...>::type;
};
template <class T, class... R>
struct guest_type_at<0, T, R...> {
    using type = T;
};
template <std::size_t I, class... T>
using guest_type_at_t = typename guest_type_at<I, T...>::type;

template <bool Variadic, class... P>
struct guest_varargs_position {
    static constexpr bool last = true;
};
template <class... P>
struct guest_varargs_position<true, P...> {
    static constexpr bool last =
        (0u + ... + (u32)std::is_same_v<P, guest_varargs>) == 1 &&
        std::is_same_v<guest_type_at_t<sizeof...(P) - 1, P...>, guest_varargs>;
};

// What a declaration's signature says, taken apart. A guest_varargs may only
// stand last.
template <class Sig>
struct guest_signature;
template <class R, class... P>
struct guest_signature<R(P...)> {
    using result = R;
    static constexpr u32 count = sizeof...(P);
    static constexpr bool variadic = (std::is_same_v<P, guest_varargs> || ...);
    static constexpr u32 fixed = variadic ? count - 1 : count;
    static constexpr bool valid_params = (guest_param_type<P> && ...);
    static constexpr bool valid_result = guest_result_type<R>;
    static constexpr bool varargs_last = guest_varargs_position<variadic, P...>::last;
};

// ---- Arguments in and out ---------------------------------------------------

// Whether argument type A may be passed for a parameter of type P.
template <class P, class A>
constexpr bool guest_argument_fits() {
    using a = std::remove_cvref_t<A>;
    if constexpr (guest_value_type<P>)
        return guest_register_value<a> || std::is_same_v<a, bool> ||
               // a record's address; a record that reads as a value (a held
               // sound's handle) is not passed by its address unasked
               (std::is_same_v<P, u32> && guest_record_view<a> && !std::is_convertible_v<a, s32>);
    else if constexpr (guest_record_view<P>)
        return std::is_base_of_v<P, a> || std::is_same_v<P, a> || guest_register_value<a>;
    else
        return false;
}

// A further value after the named parameters.
template <class A>
constexpr bool guest_extra_argument_fits() {
    using a = std::remove_cvref_t<A>;
    return guest_register_value<a> || std::is_same_v<a, bool> || guest_record_view<a>;
}

// The register word for an argument: converted to the parameter's type first,
// as a compiled caller does, then widened to 32 bits by that type's sign.
template <class P, class A>
u32 guest_argument_word(const A& value) {
    if constexpr (guest_record_view<A>)
        return value.at;
    else if constexpr (guest_value_type<P>)
        return (u32)(P)value;
    else
        return (u32)value;
}

template <class R>
R guest_get_result(guest_context& ctx);

// Calls through a signature without further values: one parameter type for
// every argument.
template <class Sig>
struct guest_caller;
template <class R, class... P>
struct guest_caller<R(P...)> {
    static constexpr u32 count = sizeof...(P);
    template <class... A>
    static constexpr bool fits = (guest_argument_fits<P, A>() && ...);
    template <class... A>
    static R call(guest_context& ctx, guest_entry entry, const A&... args) {
        const u32 words[] = {guest_argument_word<P>(args)..., 0u};
        guest_call_entry(ctx, words, count, entry);
        return guest_get_result<R>(ctx);
    }
};

// Calls through a signature that ends in guest_varargs: the named parameters
// first, then further values as words.
template <class Sig>
struct guest_variadic_caller;
template <class R, class... P>
struct guest_variadic_caller<R(P...)> {
    static constexpr u32 fixed = sizeof...(P) - 1;
    template <class... A, std::size_t... I>
    static constexpr bool fits_indexed(std::index_sequence<I...>) {
        return ((I < fixed ? guest_argument_fits<guest_type_at_t<(I < fixed ? I : 0), P...>, guest_type_at_t<I, A...>>()
                           : guest_extra_argument_fits<guest_type_at_t<I, A...>>()) &&
                ...);
    }
    template <class... A>
    static constexpr bool fits = fits_indexed<A...>(std::index_sequence_for<A...>{});
    template <class... A, std::size_t... I>
    static R call_indexed(guest_context& ctx, guest_entry entry, std::index_sequence<I...>, const A&... args) {
        const u32 words[] = {
            (I < fixed ? guest_argument_word<guest_type_at_t<(I < fixed ? I : 0), P...>>(args)
                       : guest_argument_word<u32>(args))...,
            0u};
        guest_call_entry(ctx, words, (u32)sizeof...(A), entry);
        return guest_get_result<R>(ctx);
    }
    template <class... A>
    static R call(guest_context& ctx, guest_entry entry, const A&... args) {
        return call_indexed(ctx, entry, std::index_sequence_for<A...>{}, args...);
    }
};

// Whether call<F> takes these arguments: the count first, then each type.
template <class Sig, class... A>
concept guest_call_accepts =
    (!guest_signature<Sig>::variadic && sizeof...(A) == guest_signature<Sig>::count &&
     guest_caller<Sig>::template fits<A...>) ||
    (guest_signature<Sig>::variadic && sizeof...(A) >= guest_signature<Sig>::fixed &&
     guest_variadic_caller<Sig>::template fits<A...>);

// Incoming argument position n of the running function: a0-a3, then the
// caller's argument area at sp + 4n.
inline u32 guest_incoming_argument(guest_context& ctx, u32 sp, u32 n) {
    return n < 4 ? ctx.r[reg_a0 + n] : guest_read32(ctx, sp + 4 * n);
}

template <class P>
P guest_parameter(guest_context& ctx, u32 sp, u32 n) {
    if constexpr (std::is_same_v<P, guest_varargs>)
        return guest_varargs(ctx, n);
    else if constexpr (guest_record_view<P>)
        return P(ctx, guest_incoming_argument(ctx, sp, n));
    else
        return (P)guest_incoming_argument(ctx, sp, n);
}

template <class R>
void guest_set_result(guest_context& ctx, const R& value) {
    if constexpr (std::is_same_v<R, guest_v0_v1>) {
        ctx.r[reg_v0] = value.v0;
        ctx.r[reg_v1] = value.v1;
    } else if constexpr (guest_record_view<R>) {
        ctx.r[reg_v0] = value.at;
    } else {
        ctx.r[reg_v0] = (u32)value;
    }
}

template <class R>
R guest_get_result(guest_context& ctx) {
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_same_v<R, guest_v0_v1>)
        return guest_v0_v1{ctx.r[reg_v0], ctx.r[reg_v1]};
    else if constexpr (guest_record_view<R>)
        return R(ctx, ctx.r[reg_v0]);
    else
        return (R)ctx.r[reg_v0];
}

// Runs a typed body on the registers: reads its parameters, calls it, leaves
// its result in v0 (v0 and v1).
template <class R, class... P, std::size_t... I>
void guest_invoke_indexed(guest_context& ctx, R (*run)(guest_context&, P...), std::index_sequence<I...>) {
    [[maybe_unused]] const u32 sp = ctx.r[reg_sp];
    // Reading a parameter has no side effect, so their order does not matter.
    if constexpr (std::is_void_v<R>)
        run(ctx, guest_parameter<P>(ctx, sp, (u32)I)...);
    else
        guest_set_result<R>(ctx, run(ctx, guest_parameter<P>(ctx, sp, (u32)I)...));
}

template <class R, class... P>
void guest_invoke(guest_context& ctx, R (*run)(guest_context&, P...)) {
    guest_invoke_indexed(ctx, run, std::index_sequence_for<P...>{});
}

// ---- Declarations and definitions ------------------------------------------

#define QEL_WITH_CONTEXT(...) ([[maybe_unused]] guest_context& ctx __VA_OPT__(, ) __VA_ARGS__)

#define QEL_GUEST_SIGNATURE_CHECKS(fn)                                                   \
    static_assert(guest_signature<fn::signature>::valid_params,                        \
                  #fn ": parameters must be u8, s8, u16, s16, u32, s32, guest records or a last guest_varargs"); \
    static_assert(guest_signature<fn::signature>::valid_result,                        \
                  #fn ": result must be void, u8, s8, u16, s16, u32, s32, a guest record or guest_v0_v1"); \
    static_assert(guest_signature<fn::signature>::varargs_last, #fn ": guest_varargs must be the last parameter"); \
    static_assert(guest_signature<fn::signature>::count <= 10, #fn ": at most ten guest arguments")

#define QEL_GUEST_ADDRESS_CHECKS(addr, fn)                                            \
    static_assert(((addr) & 3) == 0, #fn ": guest function address must be word aligned"); \
    static_assert((addr) >= main_window_start && (addr) < main_window_start + main_window_size, \
                  #fn ": guest function address outside the main executable")

// The signature is checked where the function is defined and where it is
// called, not at every declaration a header brings in.
#define QEL_GUEST_SIGNATURE_MEMBERS(sig) using signature = auto sig

#define GUEST_DECLARE(addr, fn, sig)                                                     \
    struct fn {                                                                          \
        static constexpr u32 address = (addr);                                           \
        QEL_GUEST_SIGNATURE_MEMBERS(sig);                                                \
        static constexpr bool native = true;                                             \
        static void entry(guest_context& ctx);                                           \
        static void body(guest_context& ctx);                                            \
        static auto run QEL_WITH_CONTEXT sig;                                            \
        static guest_hook hook;                                                          \
    };                                                                                   \
    QEL_GUEST_ADDRESS_CHECKS(addr, fn)

// Records a function without a native body. The record is an inline
// variable whose initialisation adds it to the list, so a header may hold it:
// the program gets one however many files include the header. (Records in a
// named section, as the native functions' are, would not do from a header:
// the compilers give every such variable of a file one section group.)
#define QEL_REGISTER_INTERPRETED(addr, ov, fn, why, note)                                 \
    inline constexpr guest_interpreted_record fn##_interpreted_record_{                  \
        (addr), no_body_reason::why, ov, #fn, note, __FILE__, __LINE__};                 \
    inline const bool fn##_interpreted_registered_ = guest_interpreted_add(fn##_interpreted_record_)

// A guest function of the main executable without a native body: its entry
// calls it by address. `why` is a no_body_reason (disc_code, image_data,
// not_written).
#define GUEST_IMPORT(addr, fn, sig, why)                                                 \
    struct fn {                                                                          \
        static constexpr u32 address = (addr);                                           \
        QEL_GUEST_SIGNATURE_MEMBERS(sig);                                                \
        static constexpr bool native = false;                                            \
        static void entry(guest_context& ctx) { call_guest_native(ctx, address); }     \
    };                                                                                   \
    QEL_GUEST_ADDRESS_CHECKS(addr, fn);                                                  \
    QEL_REGISTER_INTERPRETED(addr, nullptr, fn, why, "")

// A routine of the main executable without a native body that native code
// names only by its address (a handler it installs, an entry inside another
// function): GUEST_INTERPRETED(0x8007fe90,
// model_pass_part_routine, disc_code, "what it is").
#define GUEST_INTERPRETED(addr, fn, why, note)                                           \
    static_assert(((addr) & 3) == 0 && (addr) >= main_window_start &&                   \
                      (addr) < main_window_start + main_window_size,                    \
                  #fn ": guest address outside the main executable or misaligned");      \
    QEL_REGISTER_INTERPRETED(addr, nullptr, fn, why, note)

// The section holds pointers (plain 8-byte words) so the linker packs it densely.
#define QEL_REGISTER_GUEST(addr, ov, fn)                                                 \
    static const guest_function_record fn##_record_ = {                                 \
        (addr), guest_result_registers<guest_signature<fn::signature>::result>(), ov, #fn, &fn::entry, &fn::body, \
        &fn::hook, __FILE__, __LINE__};                                                  \
    [[gnu::used, gnu::section(QEL_GUEST_SECTION)]] static const guest_function_record* const \
        fn##_registration_ = &fn##_record_

#define GUEST_FUNCTION(addr, fn, sig)                                                    \
    static_assert(fn::native, #fn ": declared by GUEST_IMPORT; make that line GUEST_DECLARE"); \
    static_assert(fn::address == (addr), #fn ": address differs from its declaration");  \
    QEL_GUEST_SIGNATURE_CHECKS(fn);                                                      \
    guest_hook fn::hook = nullptr;                                                       \
    void fn::entry(guest_context& ctx) { guest_enter(ctx, (addr), fn::hook, &fn::body); } \
    void fn::body(guest_context& ctx) { guest_invoke(ctx, &fn::run); }                   \
    QEL_REGISTER_GUEST(addr, nullptr, fn);                                               \
    auto fn::run QEL_WITH_CONTEXT sig

#define GUEST_OVERLAY_DECLARE(ov, off, fn, sig)                                          \
    extern u32 overlay_base_##ov;                                                        \
    struct fn {                                                                          \
        static constexpr u32 offset = (off);                                             \
        QEL_GUEST_SIGNATURE_MEMBERS(sig);                                                \
        static constexpr bool native = true;                                             \
        static u32 address() { return overlay_base_##ov + (off); }                       \
        static void entry(guest_context& ctx);                                           \
        static void body(guest_context& ctx);                                            \
        static auto run QEL_WITH_CONTEXT sig;                                            \
        static guest_hook hook;                                                          \
    };                                                                                   \
    static_assert(((off) & 3) == 0, #fn ": overlay function offset must be word aligned")

#define GUEST_OVERLAY_FUNCTION(ov, off, fn, sig)                                         \
    static_assert(fn::offset == (off), #fn ": offset differs from its declaration");     \
    QEL_GUEST_SIGNATURE_CHECKS(fn);                                                      \
    guest_hook fn::hook = nullptr;                                                       \
    void fn::entry(guest_context& ctx) {                                                 \
        guest_enter(ctx, overlay_base_##ov + (off), fn::hook, &fn::body);                \
    }                                                                                    \
    void fn::body(guest_context& ctx) { guest_invoke(ctx, &fn::run); }                   \
    QEL_REGISTER_GUEST(off, #ov, fn);                                                    \
    auto fn::run QEL_WITH_CONTEXT sig

// Registers a list of overlays (an array of overlay_registration) with the
// runtime: function_tables_init gives them the first descriptor indexes, in
// the list's order. A program has one such list.
#define GUEST_OVERLAY_LIST(list)                                                         \
    static const overlay_list_record qel_overlay_list_record_ = {                       \
        (list), (u32)(sizeof(list) / sizeof((list)[0]))};                                \
    [[gnu::used, gnu::section(QEL_OVERLAY_SECTION)]] static const overlay_list_record* const \
        qel_overlay_list_registration_ = &qel_overlay_list_record_

// ---- Calls -------------------------------------------------------------------

// Calls a guest function through its entry wrapper with arguments its
// declaration accepts; returns its result.
template <class F, class... A>
    requires guest_call_accepts<typename F::signature, A...>
auto call(guest_context& ctx, const A&... args) -> typename guest_signature<typename F::signature>::result {
    using s = guest_signature<typename F::signature>;
    static_assert(s::valid_params && s::valid_result && s::varargs_last && s::count <= 10,
                  "the callee's declaration has a parameter or result type a guest call cannot carry");
    if constexpr (guest_signature<typename F::signature>::variadic)
        return guest_variadic_caller<typename F::signature>::call(ctx, &F::entry, args...);
    else
        return guest_caller<typename F::signature>::call(ctx, &F::entry, args...);
}

// Calls guest code by an address read from guest memory (handlers, callbacks,
// service-table slots) with up to ten register values or record addresses:
// the target's entry wrapper when it has a native body, the firmware or the
// interpreter otherwise. Returns v0. Functions known by name are called with
// call<F>, imports too.
template <class... A>
    requires((guest_extra_argument_fits<A>() && ...) && sizeof...(A) <= 10)
u32 call_address(guest_context& ctx, u32 address, const A&... args) {
    const u32 words[] = {guest_argument_word<u32>(args)..., 0u};
    guest_call_by_address(ctx, words, (u32)sizeof...(A), address);
    return ctx.r[reg_v0];
}

// ---- Frames ------------------------------------------------------------------

// The guest stack frame of a native body: reserves `size` bytes below sp for
// locals whose address guest code sees, and gives them back when the body
// ends. The lowest 16 bytes are the argument home slots of the functions it
// calls; locals start at frame + 16.
struct guest_frame {
    guest_context& ctx;
    u32 size;
    guest_frame(guest_context& c, u32 bytes) : ctx(c), size((bytes + 7) & ~7u) {
        ctx.r[reg_sp] -= size;
        if (guest_sp_watch) [[unlikely]]
            guest_sp_watch(ctx.r[reg_sp]);
    }
    ~guest_frame() { ctx.r[reg_sp] += size; }
    guest_frame(const guest_frame&) = delete;
    guest_frame& operator=(const guest_frame&) = delete;
    u32 base() const { return ctx.r[reg_sp]; }
};

// A frame laid out as a record R: `frame->slot()` names each local. R's
// record_size covers the 16 home bytes, so its fields start at 16 or above.
template <class R>
struct guest_frame_of : guest_frame {
    R slots;
    explicit guest_frame_of(guest_context& c) : guest_frame(c, R::record_size), slots(c, c.r[reg_sp]) {}
    const R* operator->() const { return &slots; }
};

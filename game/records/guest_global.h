// Typed guest variables: the game's globals, tables and global records, each
// declared once with its type and guest address.
//
//   GUEST_GLOBAL(s32, frame_count, 0x800eeb98);             // library data (absolute)
//   GUEST_GP_GLOBAL(s32, load_state, 3232, 0x800f08b0);     // game code: gp + 3232
//   GUEST_GLOBAL_ARRAY(u32, hook_table, 0x800eeb78, 8);
//   GUEST_GLOBAL(some_record, the_record, 0x800eced0);      // a record at a fixed address
//   GUEST_GLOBAL_VIEW(u32, the_record_word, 0x800eced4, the_record);  // a part of it, named apart
//
//   s32 n = frame_count(ctx);             frame_count.set(ctx, n + 1);
//   u32 f = hook_table(ctx, 2);           hook_table.set(ctx, 2, f);
//   the_record(ctx).set_flags(1);         // the record's view
//   call<some_routine>(ctx, 1, load_state.address);
//
// Game code addresses its globals as gp + offset; GUEST_GP_GLOBAL gives both
// the offset and the address they resolve to, and the two are checked against
// each other at compile time (library code does not use gp). Every address is
// checked to lie in RAM or the scratchpad and to be aligned to its type.
// A text, buffer or picture whose address is handed to guest code as a value
// stays a named `constexpr u32` address.
#pragma once
#include "game/records/guest_record.h"

// The game's global register.
constexpr u32 game_gp = 0x800efc10;

// True when `bytes` at `address` lie inside RAM (as the game addresses it,
// from 0x80000000) or inside the scratchpad.
constexpr bool guest_global_in_memory(u32 address, u32 bytes) {
    auto in_span = [&](u32 base, u32 size) {
        return address >= base && address - base <= size && size - (address - base) >= bytes;
    };
    return bytes > 0 && (in_span(0x80000000u, guest_ram_size) || in_span(0x1f800000u, scratchpad_size));
}

template <class T>
constexpr u32 guest_size_of() {
    if constexpr (guest_scalar<T>)
        return sizeof(T);
    else
        return T::record_size;
}

// One value, or one record, at a fixed address.
template <class T>
struct guest_variable {
    u32 address;
    // The value, or the record's view.
    T operator()(guest_context& ctx) const {
        if constexpr (guest_scalar<T>)
            return guest_load<T>(ctx, address);
        else
            return T(ctx, address);
    }
    void set(guest_context& ctx, T value) const
        requires guest_scalar<T>
    {
        guest_store<T>(ctx, address, value);
    }
};

// `count` values or records one after another; the index is not checked.
template <class T>
struct guest_array {
    u32 address;
    u32 count;
    static constexpr u32 element_size = guest_size_of<T>();
    u32 address_of(u32 i) const { return address + element_size * i; }
    T operator()(guest_context& ctx, u32 i) const {
        if constexpr (guest_scalar<T>)
            return guest_load<T>(ctx, address_of(i));
        else
            return T(ctx, address_of(i));
    }
    void set(guest_context& ctx, u32 i, T value) const
        requires guest_scalar<T>
    {
        guest_store<T>(ctx, address_of(i), value);
    }
};

// Every declared global, in one list built before main and never changed
// after: a test holds that no two overlap unless one is declared a view of
// the other, or both views of one parent (GUEST_GLOBAL_VIEW).
struct guest_global_declaration {
    const char* name;
    u32 address;
    u32 bytes;
    const char* view_of;  // the global this one names a part of, or null
    const guest_global_declaration* next;
    guest_global_declaration(const char* n, u32 a, u32 b, const char* of)
        : name(n), address(a), bytes(b), view_of(of), next(first()) {
        first() = this;
    }
    static const guest_global_declaration*& first() {
        static const guest_global_declaration* head = nullptr;
        return head;
    }
};

#define QEL_GLOBAL_DECLARED(name, addr, bytes, of) \
    inline const guest_global_declaration name##_declared { #name, (addr), (bytes), of }

#define QEL_GLOBAL_CHECKS(type, name, addr, count)                                                 \
    static_assert(guest_scalar<type> || guest_record_type<type>, #name ": type must be a guest scalar or record"); \
    static_assert(!guest_scalar<type> || (addr) % sizeof(type) == 0, #name ": address misaligned for its type"); \
    static_assert(guest_global_in_memory((addr), guest_size_of<type>() * (count)), #name ": outside RAM and scratchpad")

#define GUEST_GLOBAL(type, name, addr)                \
    QEL_GLOBAL_CHECKS(type, name, addr, 1);           \
    QEL_GLOBAL_DECLARED(name, addr, guest_size_of<type>(), nullptr); \
    inline constexpr guest_variable<type> name { (addr) }

// A global that names a part of another one (a field of a global record, an
// entry of a table, a work value in the scratchpad): it may overlap its
// parent, which must hold it whole, and the other views of that parent.
#define GUEST_GLOBAL_VIEW(type, name, addr, of)                        \
    QEL_GLOBAL_CHECKS(type, name, addr, 1);                            \
    QEL_GLOBAL_DECLARED(name, addr, guest_size_of<type>(), #of);       \
    inline constexpr guest_variable<type> name { (addr) }

#define GUEST_GP_GLOBAL(type, name, gp_offset, addr)                                              \
    static_assert((gp_offset) >= -32768 && (gp_offset) <= 32767, #name ": gp offset beyond 16 bits"); \
    static_assert(game_gp + (u32)(s32)(gp_offset) == (addr), #name ": gp offset and address disagree"); \
    GUEST_GLOBAL(type, name, addr)

#define GUEST_GP_GLOBAL_VIEW(type, name, gp_offset, addr, of)                                     \
    static_assert((gp_offset) >= -32768 && (gp_offset) <= 32767, #name ": gp offset beyond 16 bits"); \
    static_assert(game_gp + (u32)(s32)(gp_offset) == (addr), #name ": gp offset and address disagree"); \
    GUEST_GLOBAL_VIEW(type, name, addr, of)

#define GUEST_GLOBAL_ARRAY(type, name, addr, n)       \
    QEL_GLOBAL_CHECKS(type, name, addr, n);           \
    QEL_GLOBAL_DECLARED(name, addr, guest_size_of<type>() * (n), nullptr); \
    inline constexpr guest_array<type> name { (addr), (n) }

#define GUEST_GLOBAL_ARRAY_VIEW(type, name, addr, n, of)                 \
    QEL_GLOBAL_CHECKS(type, name, addr, n);                              \
    QEL_GLOBAL_DECLARED(name, addr, guest_size_of<type>() * (n), #of);   \
    inline constexpr guest_array<type> name { (addr), (n) }

// The scratchpad as one area: the routines that keep work values there name
// them as its views (the same bytes serve different routines in turn).
GUEST_GLOBAL_ARRAY(u8, scratchpad_area, 0x1f800000u, scratchpad_size);

// Guest records: typed views of records in guest memory. A record is an
// address; its fields are read and written through the bounds-safe accessors,
// so a wrong address from game data stays inside guest memory.
//
// Every record is declared the same way, its size first and then one line per
// field with the field's type (width and sign of the guest's loads and stores),
// name and byte offset:
//
//   struct heap_block : guest_record {
//       static constexpr u32 record_size = 24;
//       GUEST_FIELD(u32, prev, 0);         // prev(), set_prev(v), prev_address()
//       GUEST_FIELD(s32, size, 16);        // sign-extended on reads
//       GUEST_ARRAY(u32, saved_s, 8, 8);   // saved_s(i), set_saved_s(i, v), saved_s_address(i)
//       GUEST_SUBRECORD(jump_buffer, buffer, 56);  // buffer() is a jump_buffer view
//       using guest_record::guest_record;
//   };
//
// Field types are u8, s8, u16, s16, u32 and s32; guest pointers are u32.
// Offsets are checked at compile time: aligned to the field's width and inside
// record_size. Derived values (a bit of a flags field, the address after a
// header) are plain member functions built on the fields.
#pragma once
#include <type_traits>

#include "runtime/core/memory.h"

// The value types of guest fields and variables.
template <class T>
concept guest_scalar = std::is_same_v<T, u8> || std::is_same_v<T, s8> || std::is_same_v<T, u16> ||
                       std::is_same_v<T, s16> || std::is_same_v<T, u32> || std::is_same_v<T, s32>;

// A load or store of the value's width; signed types are sign-extended.
template <guest_scalar T>
T guest_load(guest_context& ctx, u32 address) {
    if constexpr (sizeof(T) == 1)
        return (T)guest_read8(ctx, address);
    else if constexpr (sizeof(T) == 2)
        return (T)guest_read16(ctx, address);
    else
        return (T)guest_read32(ctx, address);
}

template <guest_scalar T>
void guest_store(guest_context& ctx, u32 address, T value) {
    if constexpr (sizeof(T) == 1)
        guest_write8(ctx, address, (u8)value);
    else if constexpr (sizeof(T) == 2)
        guest_write16(ctx, address, (u16)value);
    else
        guest_write32(ctx, address, (u32)value);
}

// True when `count` values of T at `offset` are aligned and end inside `size` bytes.
template <class T>
constexpr bool guest_field_fits(u32 offset, u32 count, u32 size) {
    return offset % sizeof(T) == 0 && count > 0 && offset + sizeof(T) * count <= size;
}

struct guest_record {
    guest_context* ctx;
    u32 at;  // guest address of the record

    guest_record(guest_context& c, u32 address) : ctx(&c), at(address) {}

  protected:
    template <guest_scalar T>
    T load(u32 offset) const { return guest_load<T>(*ctx, at + offset); }
    template <guest_scalar T>
    void store(u32 offset, T value) const { guest_store<T>(*ctx, at + offset, value); }
};

template <class R>
concept guest_record_type = std::is_base_of_v<guest_record, R> && requires { R::record_size; };

// Record `index` of a table of records that starts at `table`.
template <guest_record_type R>
R table_entry(guest_context& ctx, u32 table, u32 index) {
    return R(ctx, table + R::record_size * index);
}

#define GUEST_FIELD(type, name, offset)                                                          \
    static_assert(guest_scalar<type>, #name ": field type must be u8, s8, u16, s16, u32 or s32"); \
    static_assert(guest_field_fits<type>((offset), 1, record_size), #name ": field misaligned or outside the record"); \
    type name() const { return load<type>(offset); }                                             \
    void set_##name(type value) const { store<type>((offset), value); }                          \
    u32 name##_address() const { return at + (offset); }

// `count` consecutive values; the index is not checked (the guest does not check it either).
// `name_count` states the array's length for any reader, whether or not this one uses it.
#define GUEST_ARRAY(type, name, offset, count)                                                   \
    static_assert(guest_scalar<type>, #name ": element type must be u8, s8, u16, s16, u32 or s32"); \
    static_assert(guest_field_fits<type>((offset), (count), record_size), #name ": array misaligned or outside the record"); \
    [[maybe_unused]] static constexpr u32 name##_count = (count);                                \
    type name(u32 i) const { return load<type>((offset) + (u32)sizeof(type) * i); }             \
    void set_##name(u32 i, type value) const { store<type>((offset) + (u32)sizeof(type) * i, value); } \
    u32 name##_address(u32 i = 0) const { return at + (offset) + (u32)sizeof(type) * i; }

// A record held inside this one.
#define GUEST_SUBRECORD(record, name, offset)                                                    \
    static_assert((offset) + record::record_size <= record_size, #name ": record outside the enclosing record"); \
    record name() const { return record(*ctx, at + (offset)); }

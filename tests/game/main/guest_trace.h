// What test code running as guest functions did, in order: kept in guest RAM
// (so a saved state carries it) as a count word and the noted words after it.
#pragma once
#include <vector>

#include "runtime/core/memory.h"

constexpr u32 guest_trace_count_address = 0x8018fffc;
constexpr u32 guest_trace_address = 0x80190000;

inline void guest_trace_note(guest_context& ctx, u32 value) {
    const u32 n = guest_read32(ctx, guest_trace_count_address);
    guest_write32(ctx, guest_trace_address + 4 * n, value);
    guest_write32(ctx, guest_trace_count_address, n + 1);
}

inline std::vector<u32> guest_trace(guest_context& ctx) {
    std::vector<u32> out;
    for (u32 i = 0; i < guest_read32(ctx, guest_trace_count_address); ++i)
        out.push_back(guest_read32(ctx, guest_trace_address + 4 * i));
    return out;
}

inline void guest_trace_clear(guest_context& ctx) { guest_write32(ctx, guest_trace_count_address, 0); }

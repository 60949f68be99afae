// Guest memory: 2 MB RAM, the scratchpad and the address map.
//
// Every guest access masks the address to its physical form first, so the
// cached, uncached and user views coincide. RAM below 2 MB is the fast path;
// everything else goes through the slow paths in memory.cpp. Host accesses use
// memcpy, and both arrays carry spare bytes after their end so an unaligned
// access in their last bytes never leaves the host buffer.
#pragma once
#include <cstring>
#include "runtime/core/context.h"

constexpr u32 guest_ram_size = 0x200000;
constexpr u32 guest_ram_mask = 0x1fffff;
constexpr u32 guest_ram_margin = 16;
constexpr u32 scratchpad_base = 0x1f800000;  // physical address
constexpr u32 scratchpad_size = 1024;
constexpr u32 scratchpad_array_size = 1040;  // 16 spare bytes no guest address reaches
constexpr u32 physical_mask = 0x1fffffff;

alignas(64) extern u8 guest_ram[guest_ram_size + guest_ram_margin];
alignas(64) extern u8 scratchpad[scratchpad_array_size];
extern u32 memory_control[16];     // 0x1f801000-0x1f80103f, plain storage
extern u32 ram_size_register;      // 0x1f801060
extern u32 store_watch_address;    // physical (21 bits); 0 = off

// Zeroes RAM and scratchpad, restores the control registers, clears the watch.
void memory_reset();

// The hardware-register window 0x1f801000-0x1f802fff (physical address, width
// 1, 2 or 4): links to the devices' register routing, set by the machine
// layer. While unset, reads give 0 and writes are dropped.
extern u32 (*register_window_read)(u32 physical, int width);
extern void (*register_window_write)(u32 physical, u32 value, int width);

u32 mem_read8_slow(guest_context& ctx, u32 address);
u32 mem_read16_slow(guest_context& ctx, u32 address);
u32 mem_read32_slow(guest_context& ctx, u32 address);
void mem_write8_slow(guest_context& ctx, u32 address, u32 value);
void mem_write16_slow(guest_context& ctx, u32 address, u32 value);
void mem_write32_slow(guest_context& ctx, u32 address, u32 value);

// Reports a watched 32-bit store (the store itself is done by the caller).
void store_trace(guest_context& ctx, u32 address, u32 value);

inline u32 guest_read8(guest_context& ctx, u32 address) {
    u32 p = address & physical_mask;
    if (p <= guest_ram_mask) return guest_ram[p];
    return mem_read8_slow(ctx, address);
}

inline u32 guest_read16(guest_context& ctx, u32 address) {
    u32 p = address & physical_mask;
    if (p <= guest_ram_mask) {
        u16 v;
        std::memcpy(&v, guest_ram + p, 2);
        return v;
    }
    return mem_read16_slow(ctx, address);
}

inline u32 guest_read32(guest_context& ctx, u32 address) {
    u32 p = address & physical_mask;
    if (p <= guest_ram_mask) {
        u32 v;
        std::memcpy(&v, guest_ram + p, 4);
        return v;
    }
    return mem_read32_slow(ctx, address);
}

inline void guest_write8(guest_context& ctx, u32 address, u32 value) {
    u32 p = address & physical_mask;
    if (p <= guest_ram_mask) {
        guest_ram[p] = (u8)value;
        return;
    }
    mem_write8_slow(ctx, address, value);
}

inline void guest_write16(guest_context& ctx, u32 address, u32 value) {
    u32 p = address & physical_mask;
    if (p <= guest_ram_mask) {
        u16 v = (u16)value;
        std::memcpy(guest_ram + p, &v, 2);
        return;
    }
    mem_write16_slow(ctx, address, value);
}

inline void guest_write32(guest_context& ctx, u32 address, u32 value) {
    u32 p = address & physical_mask;
    if (p == store_watch_address && p != 0) store_trace(ctx, address, value);
    if (p <= guest_ram_mask) {
        std::memcpy(guest_ram + p, &value, 4);
        return;
    }
    mem_write32_slow(ctx, address, value);
}

// Division with the processor's results; never traps on the host.
inline void guest_div(guest_context& ctx, s32 dividend, s32 divisor) {
    if (divisor == 0) {
        ctx.lo = dividend < 0 ? 1u : 0xffffffffu;
        ctx.hi = (u32)dividend;
    } else if (dividend == INT32_MIN && divisor == -1) {
        ctx.lo = 0x80000000u;
        ctx.hi = 0;
    } else {
        ctx.lo = (u32)(dividend / divisor);
        ctx.hi = (u32)(dividend % divisor);
    }
}

inline void guest_divu(guest_context& ctx, u32 dividend, u32 divisor) {
    if (divisor == 0) {
        ctx.lo = 0xffffffffu;
        ctx.hi = dividend;
    } else {
        ctx.lo = dividend / divisor;
        ctx.hi = dividend % divisor;
    }
}

// Unaligned word access, little-endian. The register number names the
// destination (loads) or source (stores); r0 stays zero.
inline void guest_lwl(guest_context& ctx, int reg, u32 address) {
    u32 w = guest_read32(ctx, address & ~3u);
    u32 s = 8 * (address & 3);
    u32 v = (w << (24 - s)) | (ctx.r[reg] & (0x00ffffffu >> s));
    if (reg != 0) ctx.r[reg] = v;
}

inline void guest_lwr(guest_context& ctx, int reg, u32 address) {
    u32 w = guest_read32(ctx, address & ~3u);
    u32 s = 8 * (address & 3);
    u32 v = (w >> s) | (s == 0 ? 0 : ctx.r[reg] & (0xffffffffu << (32 - s)));
    if (reg != 0) ctx.r[reg] = v;
}

inline void guest_swl(guest_context& ctx, int reg, u32 address) {
    u32 a = address & ~3u;
    u32 w = guest_read32(ctx, a);
    u32 s = 8 * (address & 3);
    guest_write32(ctx, a, (ctx.r[reg] >> (24 - s)) | (w & (0xffffff00u << s)));
}

inline void guest_swr(guest_context& ctx, int reg, u32 address) {
    u32 a = address & ~3u;
    u32 w = guest_read32(ctx, a);
    u32 s = 8 * (address & 3);
    guest_write32(ctx, a, (ctx.r[reg] << s) | (s == 0 ? 0 : w & (0xffffffffu >> (32 - s))));
}

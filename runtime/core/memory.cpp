/*
 * Holds the guest's memory arrays and serves the accesses the inline fast path passes on. Each
 * sized entry point picks a width of the read or write template, which masks the address to
 * physical form and tries the regions in turn. Register window accesses leave through two function
 * pointers; the other regions are settled here, and unmapped accesses are logged only at level 2
 * or higher.
 */
#include "runtime/core/memory.h"

#include "runtime/core/log.h"

alignas(64) u8 guest_ram[guest_ram_size + guest_ram_margin];
alignas(64) u8 scratchpad[scratchpad_array_size];
u32 memory_control[16];
u32 ram_size_register;
u32 store_watch_address;
u32 (*register_window_read)(u32 physical, int width);
void (*register_window_write)(u32 physical, u32 value, int width);

namespace {
constexpr u32 io_base = 0x1f801000;
constexpr u32 io_size = 0x2000;
constexpr u32 mirror_end = 0x800000;
constexpr u32 firmware_base = 0x1fc00000;
constexpr u32 firmware_size = 0x80000;
constexpr u32 cache_control_address = 0xfffe0130;

// Unsigned subtraction wraps for addresses below the base, so one compare checks both ends:
// 0x1f7fffff gives 0xffffffff, which is out of range.
bool in_scratchpad(u32 p) { return p - scratchpad_base < scratchpad_size; }
bool in_io(u32 p) { return p - io_base < io_size; }
bool in_firmware(u32 p) { return p - firmware_base < firmware_size; }

template <int width>
u32 load_le(const u8* at) {
    // Starting from zero makes 1- and 2-byte loads zero-extended, since the copy fills only the
    // low bytes on a little-endian host.
    u32 v = 0;
    std::memcpy(&v, at, width);
    return v;
}

template <int width>
void store_le(u8* at, u32 value) {
    std::memcpy(at, &value, width);
}

// Reads follow this order: scratchpad, hardware registers, RAM mirrors,
// firmware area (zeros), the cache-control register, then unmapped (all ones).
template <int width>
u32 read_slow(guest_context& ctx, u32 address) {
    u32 p = address & physical_mask;
    constexpr u32 ones = width == 1 ? 0xffu : width == 2 ? 0xffffu : 0xffffffffu;
    if (in_scratchpad(p)) return load_le<width>(scratchpad + (address & 0x3ff));
    if (in_io(p)) return register_window_read ? register_window_read(p, width) & ones : 0;
    // The mask folds the mirrors onto the 2 MB array: 0x80200010 has p 0x00200010, below 0x800000,
    // and reads guest_ram at 0x10.
    if (p < mirror_end) return load_le<width>(guest_ram + (address & guest_ram_mask));
    if (in_firmware(p)) return 0;
    // Compared with the unmasked address, so other views of the same physical address read as
    // unmapped.
    if (width == 4 && address == cache_control_address) return 0x0001e988;
    if (log_level >= 2) {
        if (width == 1) log_printf("r8 unmapped %08x\n", address);
        if (width == 2) log_printf("r16 unmapped %08x\n", address);
        if (width == 4) log_printf("r32 unmapped %08x pc~%08x\n", address, ctx.r[reg_ra]);
    }
    return ones;
}

template <int width>
void write_slow(guest_context&, u32 address, u32 value) {
    u32 p = address & physical_mask;
    constexpr u32 mask = width == 1 ? 0xffu : width == 2 ? 0xffffu : 0xffffffffu;
    if (in_scratchpad(p)) {
        store_le<width>(scratchpad + (address & 0x3ff), value);
        return;
    }
    if (in_io(p)) {
        if (register_window_write) register_window_write(p, value & mask, width);
        return;
    }
    // Firmware needs no case of its own as in reads: it lies above mirror_end, so stores to it are
    // dropped here too.
    if (p >= mirror_end) {
        if (log_level < 2) return;
        if (width == 1) log_printf("w8 unmapped %08x = %02x\n", address, value & mask);
        if (width == 2) log_printf("w16 unmapped %08x = %04x\n", address, value & mask);
        if (width == 4 && address != cache_control_address)
            log_printf("w32 unmapped %08x = %08x\n", address, value);
        return;
    }
    store_le<width>(guest_ram + (address & guest_ram_mask), value);
}
}  // namespace

u32 mem_read8_slow(guest_context& ctx, u32 address) { return read_slow<1>(ctx, address); }
u32 mem_read16_slow(guest_context& ctx, u32 address) { return read_slow<2>(ctx, address); }
u32 mem_read32_slow(guest_context& ctx, u32 address) { return read_slow<4>(ctx, address); }
void mem_write8_slow(guest_context& ctx, u32 address, u32 value) { write_slow<1>(ctx, address, value); }
void mem_write16_slow(guest_context& ctx, u32 address, u32 value) { write_slow<2>(ctx, address, value); }
void mem_write32_slow(guest_context& ctx, u32 address, u32 value) { write_slow<4>(ctx, address, value); }

// The register window pointers are left as they are, so handlers set earlier survive this call.
void memory_reset() {
    std::memset(guest_ram, 0, sizeof guest_ram);
    std::memset(scratchpad, 0, sizeof scratchpad);
    std::memset(memory_control, 0, sizeof memory_control);
    ram_size_register = 0x00000b88;
    store_watch_address = 0;
}

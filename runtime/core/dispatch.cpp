/*
 * Routes a call to a guest address to a host function, the firmware entry or the interpreter, and
 * handles the guest's break, syscall and invalid-instruction traps. The argument-passing calls
 * fill registers and stack first, then run an entry directly or go through call_guest. An address
 * bound for the interpreter is first recorded, once until the next dispatch_reset, in memory and
 * as a line of interp_entries.txt.
 */
#include "runtime/core/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_file.h"

void (*firmware_entry)(guest_context& ctx, u32 vector);

namespace {
std::set<u32> interpreted_entries;
// Entries in the cached view of RAM (0x80000000-0x801fffff) already recorded:
// one bit per word, so repeated calls skip the ordered set.
u8 recorded_cached_entries[guest_ram_size / 4 / 8];

bool is_firmware_vector(u32 p) { return p == 0xa0 || p == 0xb0 || p == 0xc0; }
}  // namespace

void call_guest(guest_context& ctx, u32 address) {
    // The lookup gets the full address and comes first, so a host function found for a firmware
    // vector wins over firmware_entry.
    if (guest_entry entry = host_function_for(address)) {
        entry(ctx);
        return;
    }
    u32 p = address & physical_mask;
    if (is_firmware_vector(p)) {
        if (!firmware_entry) fatal_error("firmware call %02x:%02x with no firmware connected", p, ctx.r[reg_t1] & 0xff);
        firmware_entry(ctx, p);
        return;
    }
    if (p > guest_ram_mask || (address & 3)) fatal_error("call to bad address %08x", address);
    interp_entry_record(address);
    interpret(ctx, address);
}

void call_guest_native(guest_context& ctx, u32 address) {
    ctx.r[reg_ra] = native_return_address;
    call_guest(ctx, address);
}

namespace {
// Six words, for example, open (4*6+7) & ~7 = 24 bytes: words 4 and 5 go to sp+16 and sp+20, while
// sp+0 to sp+15 stay unwritten because the first four words travel in registers.
template <class Go>
void with_arguments(guest_context& ctx, const u32* words, u32 count, Go go) {
    for (u32 i = 0; i < count && i < 4; ++i) ctx.r[reg_a0 + i] = words[i];
    if (count <= 4) {
        go();
        return;
    }
    const u32 saved_sp = ctx.r[reg_sp];
    ctx.r[reg_sp] = saved_sp - ((4 * count + 7) & ~7u);
    if (guest_sp_watch) guest_sp_watch(ctx.r[reg_sp]);
    for (u32 i = 4; i < count; ++i) guest_write32(ctx, ctx.r[reg_sp] + 4 * i, words[i]);
    go();
    // Restored from the copy, so sp is right whatever the callee left in it.
    ctx.r[reg_sp] = saved_sp;
}
}  // namespace

void guest_call_entry(guest_context& ctx, const u32* words, u32 count, void (*entry)(guest_context&)) {
    with_arguments(ctx, words, count, [&] { entry(ctx); });
}

void guest_call_by_address(guest_context& ctx, const u32* words, u32 count, u32 address) {
    with_arguments(ctx, words, count, [&] { call_guest_native(ctx, address); });
}

void call_guest_at_pc(guest_context& ctx) { call_guest(ctx, ctx.pc); }

void interp_entry_record(u32 address) {
    if ((address & ~guest_ram_mask) == 0x80000000u) {
        // 0x80010004 gives word 0x4001, so byte 0x800, bit 1.
        const u32 word = (address & guest_ram_mask) >> 2;
        u8& bits = recorded_cached_entries[word >> 3];
        const u8 bit = (u8)(1u << (word & 7));
        if (bits & bit) return;
        bits |= bit;
    }
    // Addresses outside the cached view rely on the set alone to stop repeats. An address is
    // recorded before the file is opened, so a failed open is not retried for it.
    if (!interpreted_entries.insert(address).second) return;
    if (log_level >= 2) log_printf("interp entry %08x\n", address);
    FILE* f = file_open_append("interp_entries.txt");
    if (!f) return;
    const loaded_overlay* inside = nullptr;
    u32 a = address | 0x80000000u;
    // The subtraction is unsigned: an address below the base wraps to a huge value and fails the
    // same comparison.
    for (const auto& entry : loaded_overlays())
        if (a - entry.base < overlay_descriptors()[entry.descriptor].image_size) inside = &entry;
    if (inside)
        std::fprintf(f, "%s %x\n", overlay_descriptors()[inside->descriptor].name, a - inside->base);
    else
        std::fprintf(f, "%08x\n", address);
    std::fclose(f);
}

void guest_break(guest_context& ctx, u32 pc) { log_printf("break at %08x (ra=%08x)\n", pc, ctx.r[reg_ra]); }

void guest_syscall(guest_context& ctx, u32 pc) {
    u32& sr = ctx.cop0[cop0_sr];
    switch (ctx.r[reg_a0]) {
    case 0:
        break;
    case 1:  // disable interrupts, telling whether they were enabled
        // Both bits must be set to count as enabled: 0x401 gives 1, 0x400 alone gives 0.
        ctx.r[reg_v0] = (sr & 0x401) == 0x401 ? 1 : 0;
        sr &= ~0x401u;
        break;
    case 2:  // enable interrupts
        sr |= 0x401;
        event_force_check();
        break;
    default:
        log_printf("syscall(%x) at %08x\n", ctx.r[reg_a0], pc);
        break;
    }
}

void guest_invalid_instruction(guest_context& ctx, u32 pc, u32 instruction) {
    ctx.pc = pc;
    fatal_error("invalid instruction %08x at %08x", instruction, pc);
}

void dispatch_reset() {
    // Set and bitmap must be cleared together: a bit left set would keep its address out of the
    // emptied set and the new file.
    interpreted_entries.clear();
    std::memset(recorded_cached_entries, 0, sizeof recorded_cached_entries);
    interpreter_reset();
    file_remove("interp_entries.txt");  // refused where the program has no folder of its own
}

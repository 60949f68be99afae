#include "runtime/core/events.h"

#include <cstdint>

#include "runtime/core/dispatch.h"

// Stand-in until the event slots exist: check points only feed the watch.
void run_events(guest_context& ctx) {
    watch_check("events");
    ctx.next_event = ctx.cycles + 50000;
}

void event_force_check() { guest_cpu.next_event = guest_cpu.cycles; }

u32 cop0_read(guest_context& ctx, int reg) {
    if (reg == cop0_prid) return 2;
    return ctx.cop0[reg & 31];
}

void cop0_write(guest_context& ctx, int reg, u32 value) {
    if (reg == cop0_cause) value &= 0x300;
    ctx.cop0[reg & 31] = value;
    if (reg == cop0_sr) event_force_check();
}

void cop0_rfe(guest_context& ctx) {
    u32& sr = ctx.cop0[cop0_sr];
    sr = (sr & ~0xfu) | ((sr >> 2) & 0xf);
    event_force_check();
}

void events_reset() { guest_cpu.next_event = 0; }

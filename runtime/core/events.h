// Hardware time, the event slots and interrupt delivery, and COP0.
#pragma once
#include "runtime/core/context.h"

void run_events(guest_context& ctx);
// The next check point in generated or interpreted code calls run_events.
void event_force_check();

u32 cop0_read(guest_context& ctx, int reg);
void cop0_write(guest_context& ctx, int reg, u32 value);
// Return from exception: pops the interrupt-enable stack of SR.
void cop0_rfe(guest_context& ctx);

void events_reset();

// Charges guest cycles and runs the dispatcher when it is due: the check made
// at function entries and loop back edges.
inline void charge(guest_context& ctx, int guest_instructions) {
    ctx.cycles += guest_instructions;
    if (ctx.cycles >= ctx.next_event) run_events(ctx);
}

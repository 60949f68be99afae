// Busy waits of guest code. A guest loop that polls memory or a register sees
// a change only when the devices run, and they run only at event check points
// (run_events). So instead of charging every pass one by one, a wait skips the
// passes up to the next check point in one step; the number of passes and the
// time they take stay exactly those of the guest loop.
#pragma once
#include "runtime/core/context.h"

// Null unless the self-check holds events back while it runs a call
// (runtime/machine/self_check.h): told whenever guest code is about to wait
// for an event (idle_until_event, a spin_wait that is not done at once).
extern void (*event_hold_wait)(guest_context& ctx);

// Advances the cycle counter to the next due event (if it is not there yet)
// and runs the event dispatcher: one step of "wait for anything to happen".
void idle_until_event(guest_context& ctx);

// Runs up to `limit` passes of a polling loop whose body costs `cost` guest
// instructions. After every check point `done(ctx, data)` is asked; it is also
// asked once before the first pass. Returns the passes charged: 0 when done at
// once, `limit` when the loop ran out.
s64 spin_wait(guest_context& ctx, int cost, s64 limit, bool (*done)(guest_context&, void*), void* data);

template <class F>
s64 spin_wait(guest_context& ctx, int cost, s64 limit, F&& done) {
    return spin_wait(ctx, cost, limit,
                     [](guest_context& c, void* d) -> bool { return (*static_cast<F*>(d))(c); }, &done);
}

// The guest stalls until hardware time `t` (a device that cannot take more
// yet holds the bus): the cycle counter moves on event by event and the
// dispatcher runs at each, as if the guest waited in a loop, so frames end and
// interrupts arrive meanwhile. Inside the dispatcher (no events can run) the
// counter only moves on.
void stall_until(guest_context& ctx, s64 t);

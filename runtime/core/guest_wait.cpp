#include "runtime/core/guest_wait.h"

#include "runtime/core/events.h"

void (*event_hold_wait)(guest_context& ctx);

void idle_until_event(guest_context& ctx) {
    if (event_hold_wait) event_hold_wait(ctx);
    if (ctx.cycles < ctx.next_event) ctx.cycles = ctx.next_event;
    run_events(ctx);
}

s64 spin_wait(guest_context& ctx, int cost, s64 limit, bool (*done)(guest_context&, void*), void* data) {
    if (cost < 1) cost = 1;
    s64 passes = 0;
    while (passes < limit) {
        if (done(ctx, data)) return passes;
        if (event_hold_wait) event_hold_wait(ctx);
        // Passes until the first one whose check point finds the event due.
        s64 ahead = ctx.next_event - ctx.cycles;
        s64 step = ahead <= 0 ? 1 : (ahead + cost - 1) / cost;
        if (step > limit - passes) step = limit - passes;
        passes += step;
        ctx.cycles += step * cost;
        // The last pass leaves the loop without reaching its back edge.
        if (passes < limit && ctx.cycles >= ctx.next_event) run_events(ctx);
    }
    return passes;
}

void stall_until(guest_context& ctx, s64 t) {
    for (s64 now = hw_now(); now < t; now = hw_now()) {
        // Guest cycles until hardware time reaches t.
        const s64 rate = hw_clock.rate;
        const s64 need = ((t - now) * 256 + rate - 1) / rate;
        const s64 to_event = ctx.next_event - ctx.cycles;
        if (event_guard || to_event > need) {
            ctx.cycles += need;
            return;
        }
        if (to_event > 0) ctx.cycles += to_event;
        run_events(ctx);
    }
}

/*
 * Turns guest cycles into hardware time, runs device handlers when their deadlines pass and
 * delivers interrupts. Arming a slot or asking for a wake moves next_event; once the guest's
 * cycles reach it, run_events calls the due handlers, recomputes next_event and then enters the
 * interrupt handler if one is pending and enabled. Register writes that can change what is pending
 * or enabled only force an early check, so delivery happens in run_events alone. The clock's rate
 * starts at zero and event_recompute divides by it, so a rate must be set first, as events_reset
 * does.
 */
#include "runtime/core/events.h"

#include <cmath>

#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"

double cpu_bias = cpu_bias_default;
event_state events;
void (*interrupt_entry)(guest_context& ctx);
void (*event_hold_dispatch)(guest_context& ctx);

namespace {
constexpr event_handler (&owners)[event_slot_count] = events.owner;
constexpr s64& wake_deadline = events.wake_deadline;
constexpr bool& handler_quiet = events.handler_quiet;

// round(256 * bias), at least `floor`; NaN gives -1 (refused).
s64 rate_for_bias(double bias, s64 floor) {
    if (std::isnan(bias)) return -1;
    bias = std::fmin(std::fmax(bias, cpu_bias_min), cpu_bias_max);
    s64 r = (s64)(bias * 256 + 0.5);
    return r < floor ? floor : r;
}
}  // namespace

s64 hw_now() {
    return ((guest_cpu.cycles - hw_clock.cpu_anchor) * hw_clock.rate >> 8) + hw_clock.hw_anchor;
}

void set_cpu_bias(double ratio) {
    s64 r = rate_for_bias(ratio, 16);
    if (r < 0) {
        log_printf("cpu_bias: not a number, keeping the current speed\n");
        return;
    }
    if (r == hw_clock.rate) return;
    // The time must be taken while the old rate and anchor still hold. At cycle 1000 from a zero
    // anchor, rate 512 reads 2000; switching to 256 without a new anchor would make it jump back
    // to 1000.
    hw_clock.hw_anchor = hw_now();
    hw_clock.cpu_anchor = guest_cpu.cycles;
    // next_event was worked out with the old rate, so an immediate check has it computed anew.
    guest_cpu.next_event = guest_cpu.cycles;
    hw_clock.rate = r;
}

void event_set_owner(int slot, event_handler handler) { owners[slot] = handler; }
bool event_has_owner(int slot) { return owners[slot] != nullptr; }

void event_schedule(int slot, s64 delay, event_handler handler) {
    event_deadline[slot] = hw_now() + delay;
    owners[slot] = handler;
    // While the dispatcher runs its slots this is skipped, since run_events recomputes once after
    // the last handler.
    if (!event_guard) event_recompute();
}

void event_handler_quiet() { handler_quiet = true; }

void event_cancel(int slot) { event_deadline[slot] = event_idle; }

bool event_is_scheduled(int slot) { return event_deadline[slot] != event_idle; }

void event_wake_at(s64 t) {
    // Only the nearest wake is kept; a later one is dropped.
    if (t >= wake_deadline) return;
    wake_deadline = t;
    if (!event_guard) event_recompute();
}

void event_recompute() {
    s64 m = wake_deadline;
    for (s64 d : event_deadline) m = d < m ? d : m;
    s64 wait = event_max_wait;
    if (m != event_idle) {
        s64 now = hw_now();
        // Unsigned difference: exact for any m > now, whatever a state file held.
        u64 ahead = m > now ? (u64)m - (u64)now : 0;
        wait = ahead < (u64)event_max_wait ? (s64)ahead : event_max_wait;
    }
    // Rounded up so that the check does not come before the deadline: at rate 512, a wait of 101
    // gives 51 guest cycles (102 hardware cycles), where rounding down would stop at 100.
    guest_cpu.next_event = guest_cpu.cycles + (wait * 256 + hw_clock.rate - 1) / hw_clock.rate;
}

void event_force_check() {
    if (!event_guard) guest_cpu.next_event = guest_cpu.cycles;
}

void run_events(guest_context& ctx) {
    watch_check("events");
    if (event_guard) {
        if (event_hold_dispatch) event_hold_dispatch(ctx);
        return;
    }
    event_guard = 1;
    const s64 now = hw_now();
    hw_clock.hw_anchor = now;
    hw_clock.cpu_anchor = ctx.cycles;
    // A wake that has passed has done its work by bringing control here; left in place, it would
    // make event_recompute ask for a check at once, again and again.
    if (wake_deadline <= now) wake_deadline = event_idle;
    bool quiet = true;
    for (;;) {
        int due = -1;
        // The <= between deadlines lets the higher slot win a tie. A handler that arms a slot at
        // or before `now` has it run in this same pass.
        for (int i = 0; i < event_slot_count; ++i)
            if (event_deadline[i] <= now && (due < 0 || event_deadline[i] <= event_deadline[due])) due = i;
        if (due < 0) break;
        s64 deadline = event_deadline[due];
        event_deadline[due] = event_idle;  // idle first: the handler may arm it again
        if (owners[due]) {
            // Cleared before each handler, so one that stays silent counts as having changed guest
            // RAM.
            handler_quiet = false;
            owners[due](due, now - deadline);
            quiet = quiet && handler_quiet;
        }
    }
    event_guard = 0;
    event_recompute();
    if (!quiet) interpreter_code_changed();

    const u32 sr = ctx.cop0[cop0_sr];
    // Checked after the slots, so an interrupt raised by a handler above can be delivered in this
    // run. The depth is set before the entry: a nested run_events still runs due slots but
    // delivers no second interrupt.
    if ((irq_stat & irq_mask) && (sr & 1) && (sr & 0x400) && interrupt_depth == 0 && interrupt_entry) {
        interrupt_depth = 1;
        interrupt_entry(ctx);
        --interrupt_depth;
        event_recompute();
        interpreter_code_changed();  // the interrupt's handlers wrote RAM as they liked
    }
}

void raise_irq(int line) {
    irq_stat |= 1u << (line & 31);
    event_force_check();
}

void irq_stat_write(u32 address, u32 value, int width) {
    u32 shift = 8 * (address & 3);
    u32 mask = width == 1 ? 0xffu : width == 2 ? 0xffffu : 0xffffffffu;
    // ANDing means bits can be cleared but not set: with 0x5 pending, writing the byte 0xfe at
    // offset 0 leaves 0x4. Bytes outside the written width keep their value.
    irq_stat &= ~(mask << shift) | (value << shift);
    event_force_check();
}

void irq_mask_write(u32 address, u32 value, int width) {
    u32 v = value;
    if (width != 4) {
        u32 shift = 8 * (address & 3);
        u32 mask = width == 1 ? 0xffu : 0xffffu;
        // Writing the byte 0x02 at offset 1 over a mask of 0x00d gives 0x20d.
        v = (irq_mask & ~(mask << shift)) | ((value & mask) << shift);
    }
    irq_mask = v & 0x7ff;
    if (log_level >= 2)
        log_printf("I_MASK=%03x (stat %03x) sr=%08x\n", irq_mask, irq_stat, guest_cpu.cop0[cop0_sr]);
    event_force_check();
}

u32 cop0_read(guest_context& ctx, int reg) {
    reg &= 31;
    if (reg == cop0_prid) return 2;
    if (reg == cop0_cause) return (ctx.cop0[cop0_cause] & ~0x400u) | ((irq_stat & irq_mask) ? 0x400u : 0);
    return ctx.cop0[reg];
}

void cop0_write(guest_context& ctx, int reg, u32 value) {
    reg &= 31;
    if (reg == cop0_cause) {
        // Only the two software-interrupt bits are writable.
        ctx.cop0[cop0_cause] = (ctx.cop0[cop0_cause] & ~0x300u) | (value & 0x300u);
        return;
    }
    ctx.cop0[reg] = value;
    if (reg == cop0_sr) event_force_check();
}

void cop0_rfe(guest_context& ctx) {
    u32& sr = ctx.cop0[cop0_sr];
    // Bits 2 to 5 move down to 0 to 3, and 4 and 5 keep their value: 0x404 becomes 0x401, which
    // lets run_events deliver again.
    sr = (sr & ~0xfu) | ((sr >> 2) & 0xf);
    event_force_check();
}

void events_reset() {
    events = event_state{};
    // The fresh record holds zero deadlines, which would count as due at once, so each is set to
    // idle. Owners are cleared too and must be registered again.
    for (s64& d : event_deadline) d = event_idle;
    s64 r = rate_for_bias(cpu_bias, 1);
    // Hardware time restarts at 0 from the current guest cycle count, which is itself left alone.
    hw_clock = {0, guest_cpu.cycles, r < 0 ? rate_for_bias(cpu_bias_default, 1) : r};
    event_recompute();
}

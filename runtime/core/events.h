// Hardware time, the fifteen event slots, interrupt delivery, the interrupt
// controller registers and COP0.
//
// Devices count every delay in cycles of one derived clock, hardware time,
// computed from the guest's own cycle count:
//   hw_now = ((cycles - cpu anchor) * rate >> 8) + hardware anchor
// where rate = round(256 * cpu_bias) hardware cycles per 256 guest cycles.
// Devices arm deadlines in their own slots; generated code and the
// interpreter call run_events when `cycles` reaches `next_event`, and the
// dispatcher runs the due slots, then delivers a pending interrupt through the
// firmware's interrupt entry.
#pragma once
#include "runtime/core/context.h"

struct state_stream;

// Slot numbers and their owners. Every slot has exactly one owner, which
// registers its handler at start-up (event_set_owner) and arms the slot with
// event_schedule.
enum event_slot_id : int {
    slot_gpu = 0,           // scanline and vertical blank
    slot_counter0 = 1,      // root counters 0, 1, 2 are slots 1, 2, 3
    slot_cdrom_first = 4,   // CD-ROM drive: slots 4 to 7
    slot_pad_ack = 8,       // controller port acknowledge
    slot_spu = 9,           // sound chip catch-up
    slot_dma2 = 10,         // DMA completions: channel 2, 3, 4, 6, then 0 and 1
    slot_dma3 = 11,
    slot_dma4 = 12,
    slot_dma6 = 13,
    slot_dma_mdec = 14,
};
constexpr int event_slot_count = 15;
constexpr s64 event_idle = INT64_MAX;
// The guest is interrupted at least this often (hardware cycles), armed or not.
constexpr s64 event_max_wait = 100000;

// Interrupt lines of I_STAT / I_MASK.
enum irq_line : int {
    irq_vblank = 0, irq_gpu = 1, irq_cdrom = 2, irq_dma = 3,
    irq_counter0 = 4, irq_counter1 = 5, irq_counter2 = 6, irq_pad = 7, irq_spu = 9,
};

// The `cpu_bias` setting: hardware cycles per guest cycle (2.0 = console
// speed, lower = faster guest). Written by the settings code, which then calls
// set_cpu_bias. NaN is refused and the value is clamped to
// [cpu_bias_min, cpu_bias_max] so the rate arithmetic cannot overflow.
extern double cpu_bias;
constexpr double cpu_bias_default = 2.0;
constexpr double cpu_bias_min = 0.0;
constexpr double cpu_bias_max = 64.0;
constexpr s64 event_rate_max = 16384;  // 256 * cpu_bias_max

// Hardware cycles of one video frame (33868800 Hz, 60000/1001 frames a second).
constexpr s64 hw_cycles_per_frame = 33868800ll * 1001 / 60000;
// Largest guest cycle count and hardware time a save state may hold: far
// beyond any run (about 9 years of guest time), small enough that no sum or
// product of the clock's values can overflow.
constexpr s64 state_time_max = (s64)1 << 53;
// Furthest ahead of hardware time an armed event of a save state may lie (the
// longest device delay is a few seconds).
constexpr s64 state_event_horizon = 600 * hw_cycles_per_frame;

struct hardware_clock {
    s64 hw_anchor;    // hardware time at the anchor
    s64 cpu_anchor;   // `cycles` at the anchor
    s64 rate;         // hardware cycles per guest cycle, times 256
    bool operator==(const hardware_clock&) const = default;
};

// Called with the slot number and how late the dispatcher runs it (hardware
// cycles past the deadline, >= 0).
using event_handler = void (*)(int slot, s64 lateness);

// Everything this module holds, in one record: whoever keeps the machine
// and puts it back around a run it undoes (the self-check) takes all of it
// with one copy.
struct event_state {
    hardware_clock clock;
    s64 deadline[event_slot_count];      // hardware time, event_idle when a slot is not armed
    event_handler owner[event_slot_count];
    s64 wake_deadline = event_idle;      // the nearest event_wake_at, event_idle for none
    u8 guard;                            // set while run_events runs its slots (no nesting)
    bool handler_quiet;                  // set by event_handler_quiet during one handler
    s32 interrupt_depth;                 // non-zero while an interrupt is being delivered
    u32 irq_stat;                        // the interrupt controller: I_STAT (0x1f801070)
    u32 irq_mask;                        // and I_MASK (0x1f801074)
    bool operator==(const event_state&) const = default;
};
extern event_state events;

// The record's fields by the names the devices and the save state use.
inline constexpr hardware_clock& hw_clock = events.clock;
inline constexpr s64 (&event_deadline)[event_slot_count] = events.deadline;
inline constexpr u8& event_guard = events.guard;
inline constexpr s32& interrupt_depth = events.interrupt_depth;
inline constexpr u32& irq_stat = events.irq_stat;
inline constexpr u32& irq_mask = events.irq_mask;

// Null unless the self-check holds events back while it runs a call
// (runtime/machine/self_check.h): run_events, when the dispatcher cannot run
// (event_guard set), then asks it instead, and it watches the run's length.
extern void (*event_hold_dispatch)(guest_context& ctx);

// The firmware's interrupt entry that run_events calls to deliver a pending
// interrupt, set by the machine layer at every reset; a test may replace it to
// watch delivery. While unset, pending interrupts wait.
extern void (*interrupt_entry)(guest_context& ctx);

// Re-anchors hardware time so it stays continuous, then changes the rate
// (at least 16). NaN is ignored.
void set_cpu_bias(double ratio);
s64 hw_now();

void event_set_owner(int slot, event_handler handler);
bool event_has_owner(int slot);
// Arms a slot `delay` hardware cycles from now and binds its handler.
void event_schedule(int slot, s64 delay, event_handler handler);
// Called by a slot handler that, in this run, wrote no guest RAM and called
// no guest code. After a dispatcher run in which a handler did not say so, or
// an interrupt was delivered, the interpreter compares its decoded code with
// RAM again (interpreter_code_changed); after a quiet run it does not.
void event_handler_quiet();
// Disarms a slot; next_event is left alone (a stale one only causes an early,
// empty run_events).
void event_cancel(int slot);
bool event_is_scheduled(int slot);
// Asks for a check point at hardware time `t` without arming a slot: a
// device's "busy until" that guest code polls for. Nothing runs then; the
// dispatcher only gives a waiting poll the chance to see the change on time.
// Not part of a save state (a lost wake only delays a poll to the next event).
void event_wake_at(s64 t);
// Recomputes next_event from the nearest deadline (or wake), at most
// event_max_wait away.
void event_recompute();
// The next check point in generated or interpreted code calls run_events
// (not while the dispatcher runs its slots).
void event_force_check();
// The dispatcher: due slots in deadline order (higher slot first on equal
// deadlines), then interrupt delivery.
void run_events(guest_context& ctx);

void raise_irq(int line);
// I_STAT: writing zeros acknowledges. I_MASK: bytes merged at their position.
void irq_stat_write(u32 address, u32 value, int width);
void irq_mask_write(u32 address, u32 value, int width);

// Cause reads with bit 10 showing whether a masked-in interrupt is pending;
// PRId always reads 2.
u32 cop0_read(guest_context& ctx, int reg);
void cop0_write(guest_context& ctx, int reg, u32 value);
// Return from exception: pops the interrupt-enable stack of SR.
void cop0_rfe(guest_context& ctx);

// All slots idle, no owners, rate from cpu_bias, interrupt controller clear.
void events_reset();

// Charges guest cycles and runs the dispatcher when it is due: the check made
// at function entries and loop back edges.
inline void charge(guest_context& ctx, int guest_instructions) {
    ctx.cycles += guest_instructions;
    if (ctx.cycles >= ctx.next_event) run_events(ctx);
}

/*
 * Checks how guest cycles become hardware time, how event slots fall due and are dispatched, and
 * how interrupt requests reach the guest. Tests set the clock rate, arm slots with the small
 * handlers below, move the cycle count and then run the dispatcher, either directly or through
 * charge(). The handlers note their calls in globals that outlive a test, so each test clears
 * those it uses first. Deadlines are in hardware cycles but next_event is in guest cycles, so
 * expected values depend on the bias; many tests set it to 1.0 to make the two equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/core/events.h"
#include "runtime/core/log.h"
#include "runtime/machine/machine.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"

namespace {
// What the handlers of a test saw, in order.
std::vector<std::pair<int, s64>> fired;
// Lateness is the hardware time now minus the deadline. The handler does not arm its slot again,
// so the slot is idle afterwards.
void record(int slot, s64 lateness) { fired.push_back({slot, lateness}); }

void rearm_now_once(int slot, s64 lateness) {
    record(slot, lateness);
    // A delay of 0 is due at once and is taken in the same dispatcher loop, so without the size
    // check the loop would never end. It relies on fired being empty at the start.
    if (fired.size() == 1) event_schedule(slot, 0, rearm_now_once);
}
void rearm_later(int slot, s64 lateness) {
    record(slot, lateness);
    // The delay counts from now, so at time 15 the new deadline is 25 and the running loop leaves
    // it alone.
    event_schedule(slot, 10, rearm_later);
}
void arm_slot_2_now(int slot, s64 lateness) {
    record(slot, lateness);
    event_schedule(2, 0, record);
}
// Inside the dispatcher: no nesting, no forced check, no recomputation.
s64 next_event_seen;
void nest_and_force(int slot, s64 lateness) {
    record(slot, lateness);
    run_events(guest_cpu);  // returns at once
    event_force_check();
    event_schedule(5, 1000, record);
    // Read after all three calls, so a change made by any of them would show against the value
    // noted before the dispatcher ran.
    next_event_seen = guest_cpu.next_event;
}

int deliveries;
u32 sr_at_delivery;
void count_delivery(guest_context& ctx) {
    ++deliveries;
    sr_at_delivery = ctx.cop0[cop0_sr];
    // Guest handler code reaches check points of its own: no nested delivery.
    ctx.next_event = ctx.cycles;
    // The request is still pending and the check point is due, so a second delivery would start
    // here if nothing held it back, and the count would rise by more than one.
    run_events(ctx);
}
}  // namespace

TEST(hardware_time, follows_cycles_at_the_rate_and_stays_continuous) {
    fresh_machine m;
    // The rate is hardware cycles per guest cycle in 256ths: 512 means two, so 1000 guest cycles
    // give 2000.
    EXPECT_EQ(hw_clock.rate, 512);
    m.ctx.cycles += 1000;
    EXPECT_EQ(hw_now(), 2000);
    set_cpu_bias(1.0);
    // The change starts a new span from the present time. Applying the new rate to all cycles so
    // far would make hardware time fall back to 1000.
    EXPECT_EQ(hw_now(), 2000) << "no jump at the change";
    EXPECT_EQ(m.ctx.next_event, m.ctx.cycles) << "the dispatcher runs at the next check point";
    m.ctx.cycles += 1000;
    EXPECT_EQ(hw_now(), 3000);
    set_cpu_bias(0.5);
    m.ctx.cycles += 1001;
    // 1001 * 128 / 256 is 500.5, of which 500 is added to 3000.
    EXPECT_EQ(hw_now(), 3500) << "arithmetic shift drops the half cycle";
}

TEST(hardware_time, cpu_bias_gives_a_bounded_rate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct bias_case {
        double bias;
        s64 rate;  // after set_cpu_bias from the default 512
    };
    // The rate is bias * 256, held between 16 and 16384 when set on a running machine. A bias of
    // 0.01 gives 2.56 and is raised to 16, while 64.0 lands exactly on the upper limit.
    const bias_case cases[] = {
        {2.0, 512}, {1.0, 256}, {0.5, 128}, {0.01, 16}, {0.0, 16}, {-3.0, 16},
        {1.0 / 512, 16}, {4.0, 1024}, {64.0, 16384}, {1e30, 16384}, {inf, 16384}, {-inf, 16},
        {nan, 512},  // refused: the speed stays
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(c.bias);
        EXPECT_EQ(hw_clock.rate, c.rate) << c.bias;
    }
    struct start_case {
        double bias;
        s64 rate;  // at machine reset
    };
    // At reset the lower limit is 1 instead of 16, so 0.001, or 0.256 of a unit, becomes 1. NaN
    // gives the default rate here.
    const start_case starts[] = {{0.001, 1}, {2.0, 512}, {0.25, 64}, {nan, 512}, {1e300, 16384}, {-1.0, 1}};
    for (const auto& c : starts) {
        // Must be set before the machine is built, since its reset takes the rate from this
        // global.
        cpu_bias = c.bias;
        fresh_machine m;
        EXPECT_EQ(hw_clock.rate, c.rate) << c.bias;
    }
    // The global outlives the machines, so later tests would otherwise start at the last bias.
    cpu_bias = cpu_bias_default;
}

TEST(event_slots, next_event_is_the_nearest_deadline_capped_at_100000) {
    struct wait_case {
        double bias;
        int slot;     // -1: nothing armed
        s64 delay;
        s64 guest_cycles_to_next_event;
    };
    // The wait is at most 100000 hardware cycles, turned into guest cycles and rounded up. At a
    // rate of 512, a delay of 3 is 1.5 guest cycles and becomes 2, because a check after 1 would
    // come before the deadline. At a rate of 16 the cap stretches to 100000 * 256 / 16 = 1600000.
    // A deadline already past gives 0.
    const wait_case cases[] = {
        {2.0, -1, 0, 50000},     {1.0, -1, 0, 100000},  {0.01, -1, 0, 1600000},
        {2.0, 3, 3, 2},          {2.0, 3, 4, 2},        {2.0, 14, 99999, 50000},
        {2.0, 0, 250000, 50000}, {2.0, 7, -50, 0},      {4.0, 9, 1000, 250},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        event_cancel(slot_spu);  // the sound chip arms its slot at start-up
        set_cpu_bias(c.bias);
        // A starting count other than zero shows that next_event is an absolute cycle count and
        // not a delay.
        m.ctx.cycles = 777;
        if (c.slot >= 0) event_schedule(c.slot, c.delay, record);
        event_recompute();
        EXPECT_EQ(m.ctx.next_event - m.ctx.cycles, c.guest_cycles_to_next_event) << c.bias << " " << c.delay;
    }
}

TEST(event_slots, schedule_cancel_and_the_interrupted_wait) {
    fresh_machine m;
    event_cancel(slot_spu);  // the sound chip arms its slot at start-up
    fired.clear();
    EXPECT_FALSE(event_is_scheduled(4));
    event_schedule(4, 1000, record);
    EXPECT_TRUE(event_is_scheduled(4));
    EXPECT_EQ(m.ctx.next_event, 500);
    event_cancel(4);
    EXPECT_FALSE(event_is_scheduled(4));
    EXPECT_EQ(m.ctx.next_event, 500) << "a cancel leaves the due point alone";
    // An empty early run_events only moves the due point on.
    charge(m.ctx, 500);
    EXPECT_TRUE(fired.empty());
    // With nothing armed the wait is the cap again: 100000 hardware cycles are 50000 guest cycles
    // at this rate.
    EXPECT_EQ(m.ctx.next_event, 500 + 50000);
}

TEST(event_dispatcher, runs_due_slots_by_deadline_higher_slot_first_on_ties) {
    fresh_machine m;
    set_cpu_bias(1.0);
    fired.clear();
    event_schedule(2, 30, record);
    event_schedule(9, 10, record);
    event_schedule(5, 10, record);
    event_schedule(0, 20, record);
    event_schedule(14, 31, record);  // not yet due
    m.ctx.cycles += 30;
    run_events(m.ctx);
    // At time 30 the deadlines 10, 10, 20 and 30 are due, the last with lateness 0, as a deadline
    // equal to now counts. Slot 14 at 31 remains and sets the next check one cycle on.
    const std::vector<std::pair<int, s64>> want = {{9, 20}, {5, 20}, {0, 10}, {2, 0}};
    EXPECT_EQ(fired, want);
    EXPECT_TRUE(event_is_scheduled(14));
    EXPECT_FALSE(event_is_scheduled(9));
    EXPECT_EQ(m.ctx.next_event, m.ctx.cycles + 1);
}

TEST(event_dispatcher, handlers_rearm_inside_the_loop) {
    struct rearm_case {
        const char* what;
        event_handler handler;
        std::vector<std::pair<int, s64>> want;
        bool slot_armed_after;
    };
    // Each case arms slot 6 for time 10 and dispatches at 15, hence lateness 5. A slot armed
    // inside with no delay runs in the same call with lateness 0, even if its number is lower.
    const rearm_case cases[] = {
        {"own slot again at once", rearm_now_once, {{6, 5}, {6, 0}}, false},
        {"own slot later", rearm_later, {{6, 5}}, true},
        {"another slot at once", arm_slot_2_now, {{6, 5}, {2, 0}}, false},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        fired.clear();
        event_schedule(6, 10, c.handler);
        m.ctx.cycles += 15;
        run_events(m.ctx);
        EXPECT_EQ(fired, c.want) << c.what;
        EXPECT_EQ(event_is_scheduled(6), c.slot_armed_after) << c.what;
    }
}

TEST(event_dispatcher, is_not_reentered_and_recomputes_once_at_the_end) {
    fresh_machine m;
    set_cpu_bias(1.0);
    fired.clear();
    event_schedule(1, 0, nest_and_force);
    // Taken after the schedule call, which has already moved next_event to the present cycle.
    const s64 before = m.ctx.next_event;
    run_events(m.ctx);
    EXPECT_EQ(fired.size(), 1u) << "the nested call ran nothing";
    EXPECT_EQ(next_event_seen, before) << "no forced check or recomputation inside the loop";
    EXPECT_EQ(m.ctx.next_event, m.ctx.cycles + 1000) << "recomputed for the slot armed inside";
    EXPECT_EQ(event_guard, 0);
}

TEST(interrupts, reach_cop0_cause_and_are_delivered_only_when_enabled) {
    struct delivery_case {
        u32 stat, mask, sr;
        bool cause_bit, delivered;
    };
    // Status 0x401 has the global enable in bit 0 and the hardware line in bit 10; delivery needs
    // both, along with a request that I_MASK lets through. The cause bit depends on request and
    // mask alone, so it is set even where SR blocks delivery.
    const delivery_case cases[] = {
        {1u << 3, 1u << 3, 0x401, true, true},
        {1u << 3, 1u << 4, 0x401, false, false},  // masked out
        {1u << 3, 1u << 3, 0x400, true, false},   // interrupts disabled
        {1u << 3, 1u << 3, 0x001, true, false},   // hardware line masked in SR
        {0, 0x7ff, 0x401, false, false},
        {0x7ff, 0x7ff, 0x10900401, true, true},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        interrupt_entry = count_delivery;
        deliveries = 0;
        m.ctx.cop0[cop0_sr] = c.sr;
        irq_stat = c.stat;
        irq_mask = c.mask;
        m.ctx.cop0[cop0_cause] = 0x300;
        // Bit 10 is formed from the controller on reading, while the software bits 0x300 stored
        // above stay. SR 0x401 does not enable those two, so they cause no delivery themselves.
        EXPECT_EQ(cop0_read(m.ctx, cop0_cause), 0x300u | (c.cause_bit ? 0x400u : 0)) << std::hex << c.stat;
        run_events(m.ctx);
        EXPECT_EQ(deliveries, c.delivered ? 1 : 0) << std::hex << c.stat << " " << c.mask << " " << c.sr;
        EXPECT_EQ(interrupt_depth, 0);
    }
}

TEST(interrupts, waiting_request_is_taken_at_the_check_point_after_sr_enables_it) {
    fresh_machine m;
    interrupt_entry = count_delivery;
    deliveries = 0;
    m.ctx.cop0[cop0_sr] = 0x400;
    guest_write32(m.ctx, 0x1f801074, 1u << 7);
    // Moves the check point away so that the forced check below is visible.
    m.ctx.next_event = m.ctx.cycles + 1000;
    raise_irq(7);
    EXPECT_EQ(irq_stat, 1u << 7);
    EXPECT_EQ(m.ctx.next_event, m.ctx.cycles) << "a raised line forces the next check";
    charge(m.ctx, 1);
    EXPECT_EQ(deliveries, 0);
    // A check that delivers nothing must still move the due point on.
    EXPECT_GT(m.ctx.next_event, m.ctx.cycles);
    cop0_write(m.ctx, cop0_sr, 0x401);
    EXPECT_EQ(m.ctx.next_event, m.ctx.cycles) << "the SR write forces the check";
    charge(m.ctx, 1);
    EXPECT_EQ(deliveries, 1);
    // SR still has interrupts enabled inside the handler, so it is not SR that holds back the
    // nested delivery.
    EXPECT_EQ(sr_at_delivery, 0x401u);
    // Still pending (nobody acknowledged): delivered again at a later check point.
    m.ctx.next_event = m.ctx.cycles;
    charge(m.ctx, 1);
    EXPECT_EQ(deliveries, 2);
    // Acknowledged through I_STAT: nothing more.
    guest_write32(m.ctx, 0x1f801070, ~(1u << 7));
    charge(m.ctx, 1);
    EXPECT_EQ(deliveries, 2);
}

TEST(interrupts, controller_registers_as_the_guest_writes_them) {
    struct register_case {
        u32 stat_before, mask_before;
        u32 address;
        int width;
        u32 value;
        u32 stat_after, mask_after;
    };
    // Writing I_STAT keeps a bit where a one is written and clears it where a zero is. Bytes
    // outside a narrow write count as ones: 0x00 at offset 1 turns 0xffff into 0x00ff. I_MASK is
    // replaced only in the bytes written, so 0x07 at offset 1 turns 0x0ff into 0x7ff, and bits
    // above 10 are dropped.
    const register_case cases[] = {
        {0x7ff, 0, 0x1f801070, 4, 0xfffffffb, 0x7fb, 0},        // clears bit 2 only
        {0xffff, 0, 0x1f801071, 1, 0x00, 0x00ff, 0},            // clears bits 8-15 only
        {0xffff, 0, 0x1f801070, 2, 0xfff7, 0xfff7, 0},
        {0xffff0, 0, 0x1f801072, 2, 0x0000, 0x0fff0, 0},        // upper half acknowledged
        {0x5, 0, 0x1f801070, 4, 0xffffffff, 0x5, 0},            // ones keep
        {0, 0x0ff, 0x1f801075, 1, 0x07, 0, 0x7ff},              // merged at its position
        {0, 0x123, 0x1f801074, 2, 0xffff, 0, 0x7ff},            // masked to 11 bits
        {0, 0x7ff, 0x1f801074, 4, 0x00000009, 0, 0x009},
        {0, 0x7ff, 0x1f801076, 2, 0x1234, 0, 0x7ff},            // the upper half holds nothing
    };
    for (const auto& c : cases) {
        fresh_machine m;
        irq_stat = c.stat_before;
        irq_mask = c.mask_before;
        if (c.width == 1) guest_write8(m.ctx, c.address, c.value);
        if (c.width == 2) guest_write16(m.ctx, c.address, c.value);
        if (c.width == 4) guest_write32(m.ctx, c.address, c.value);
        EXPECT_EQ(irq_stat, c.stat_after) << std::hex << c.address << " " << c.value;
        EXPECT_EQ(irq_mask, c.mask_after) << std::hex << c.address << " " << c.value;
        EXPECT_EQ(m.ctx.next_event, m.ctx.cycles) << "every write forces the check";
    }
    fresh_machine m;
    irq_stat = 0x345;
    irq_mask = 0x2aa;
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801070), 0x345u);
    EXPECT_EQ(guest_read8(m.ctx, 0x1f801071), 0x03u);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f801074), 0x2aau);
    EXPECT_EQ(guest_read8(m.ctx, 0x1f801075), 0x02u);
    log_level = 2;
    guest_write16(m.ctx, 0x1f801074, 0x00c);
    EXPECT_NE(m.read_file("qel.log").find("I_MASK=00c (stat 345) sr=10900000\n"), std::string::npos);
}

TEST(cop0, software_bits_prid_and_return_from_exception) {
    fresh_machine m;
    m.ctx.cop0[cop0_cause] = 0x7c;  // exception code left by the firmware
    cop0_write(m.ctx, cop0_cause, 0xffffffff);
    // Only bits 8 and 9 take the written value: 0x7c with 0x300 gives 0x37c.
    EXPECT_EQ(cop0_read(m.ctx, cop0_cause), 0x37cu);
    cop0_write(m.ctx, cop0_cause, 0);
    EXPECT_EQ(cop0_read(m.ctx, cop0_cause), 0x07cu);
    cop0_write(m.ctx, cop0_prid, 99);
    EXPECT_EQ(cop0_read(m.ctx, cop0_prid), 2u);
    cop0_write(m.ctx, cop0_epc, 0x80012345);
    EXPECT_EQ(cop0_read(m.ctx, cop0_epc), 0x80012345u);
    struct rfe_case {
        u32 before, after;
    };
    // The return copies bits 2-5 into bits 0-3 and leaves bits 4-5 as they are. For 0x14 the
    // copied bits are 0101 and bit 4 stays, giving 0x15.
    for (auto c : {rfe_case{0x10900014, 0x10900015}, rfe_case{0x0000003c, 0x0000003f}, rfe_case{0x0000000f, 0x00000003},
                   rfe_case{0x00000404, 0x00000401}}) {
        m.ctx.cop0[cop0_sr] = c.before;
        m.ctx.next_event = m.ctx.cycles + 100;
        cop0_rfe(m.ctx);
        EXPECT_EQ(m.ctx.cop0[cop0_sr], c.after) << std::hex << c.before;
        // The return may have enabled interrupts, so a waiting request has to be looked at without
        // delay.
        EXPECT_EQ(m.ctx.next_event, m.ctx.cycles);
    }
}

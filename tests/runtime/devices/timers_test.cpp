#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/devices/timers.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/io.h"
#include "runtime/graphics/gpu.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/recording_backend.h"

namespace {
u32 count_reg(int i) { return 0x1f801100 + 16 * i; }
u32 mode_reg(int i) { return count_reg(i) + 4; }
u32 target_reg(int i) { return count_reg(i) + 8; }

// Runs guest cycles one at a time, as check points would, and notes the
// hardware time of every interrupt of `line`, acknowledging it at once.
std::vector<s64> interrupts_during(guest_context& ctx, s64 cycles, int line) {
    std::vector<s64> at;
    for (s64 i = 0; i < cycles; ++i) {
        charge(ctx, 1);
        if (irq_stat & (1u << line)) {
            at.push_back(hw_now());
            guest_write32(ctx, 0x1f801070, ~(1u << line));
        }
    }
    return at;
}
}  // namespace

TEST(root_counters, count_at_their_source_rate_across_cpu_bias) {
    struct rate_case {
        double bias;
        int counter;
        u32 mode;
        u32 divider;
        s64 guest_cycles;
        u32 count;
        bool overflowed;
    };
    const rate_case cases[] = {
        {2.0, 0, 0x000, 8, 1000, 2000, false},    // system clock
        {1.0, 0, 0x000, 8, 1000, 1000, false},
        {0.5, 1, 0x000, 8, 1001, 500, false},     // half cycles drop
        {2.0, 2, 0x200, 8, 1000, 250, false},     // system clock / 8
        {0.5, 2, 0x200, 8, 1000, 62, false},
        {2.0, 2, 0x100, 8, 1000, 2000, false},    // bit 8 means nothing to counter 2
        {2.0, 1, 0x100, 8, 10840, 10, false},     // horizontal blanks
        {1.0, 1, 0x100, 8, 2167, 0, false},
        {2.0, 1, 0x200, 8, 1000, 2000, false},
        {2.0, 0, 0x100, 8, 2800, 1100, false},    // dots at 56/11 cycles
        {1.0, 0, 0x100, 8, 1000, 196, false},
        {1.0, 0, 0x100, 10, 7000, 1100, false},   // 70/11
        {1.0, 0, 0x100, 7, 4900, 1100, false},
        {2.0, 0, 0x000, 8, 40000, 80000 - 0x10000, true},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(c.bias);
        dot_clock_divider = c.divider;
        guest_write32(m.ctx, mode_reg(c.counter), c.mode);
        m.ctx.cycles += c.guest_cycles;
        EXPECT_EQ(guest_read32(m.ctx, count_reg(c.counter)), c.count) << c.bias << " counter " << c.counter;
        EXPECT_EQ((guest_read32(m.ctx, mode_reg(c.counter)) & 0x1000) != 0, c.overflowed) << c.counter;
    }
}

TEST(root_counters, frequent_reads_lose_no_fraction_of_a_tick) {
    struct poll_case {
        double bias;
        u32 divider;
        s64 every;  // guest cycles between reads
    };
    const poll_case cases[] = {{2.0, 8, 1}, {2.0, 8, 3}, {1.0, 8, 7}, {1.0, 10, 13}, {0.5, 5, 2}, {1.0, 7, 5}};
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(c.bias);
        dot_clock_divider = c.divider;
        guest_write32(m.ctx, mode_reg(0), 0x100);
        const s64 total = 20000;
        for (s64 t = 0; t < total; t += c.every) {
            guest_read32(m.ctx, count_reg(0));
            m.ctx.cycles += c.every;
        }
        s64 hw = hw_now();
        u32 want = (u32)(hw * 11 / (c.divider * 7));
        EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), want) << c.bias << " every " << c.every;
    }
}

TEST(root_counters, target_and_wrap) {
    struct wrap_case {
        u32 mode, target;
        s64 ticks;
        u32 count;
        bool reached_target, reached_ffff;
    };
    const wrap_case cases[] = {
        {0x000, 100, 99, 99, false, false},
        {0x000, 100, 250, 250, true, false},       // passes the target, no reset
        {0x008, 100, 250, 250 % 101, true, false},  // reset after the target value
        {0x008, 100, 100, 100, true, false},
        {0x008, 100, 101, 0, true, false},
        {0x008, 0, 0x10005, 5, true, true},         // target 0: wraps at 0x10000
        {0x000, 0xffff, 0x10000, 0, true, true},
        {0x000, 100, 0x10000 + 99, 99, true, true},
        {0x008, 100, 0x10005, 0x10005 % 101, true, false},  // never reaches 0xffff
        {0x001, 100, 250, 250, true, false},                // synchronised, no reset: bit 0 is not bit 3
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, target_reg(0), c.target);
        guest_write32(m.ctx, mode_reg(0), c.mode);
        m.ctx.cycles += c.ticks;
        EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), c.count) << c.mode << " " << c.ticks;
        u32 mode = guest_read32(m.ctx, mode_reg(0));
        EXPECT_EQ((mode & 0x800) != 0, c.reached_target) << c.mode << " " << c.ticks;
        EXPECT_EQ((mode & 0x1000) != 0, c.reached_ffff) << c.mode << " " << c.ticks;
        EXPECT_EQ(guest_read32(m.ctx, mode_reg(0)) & 0x1800, 0u) << "the second read shows them clear";
    }
    fresh_machine m;
    set_cpu_bias(1.0);
    guest_write32(m.ctx, mode_reg(1), 0);
    guest_write32(m.ctx, count_reg(1), 0x1fff0);
    EXPECT_EQ(guest_read32(m.ctx, count_reg(1)), 0xfff0u) << "16 bits written";
    m.ctx.cycles += 10;
    EXPECT_EQ(guest_read32(m.ctx, count_reg(1)), 0xfffau);
    EXPECT_EQ(guest_read32(m.ctx, target_reg(1)), 0u);
    EXPECT_EQ(guest_read32(m.ctx, count_reg(1) + 12), 0u);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801130), 0u) << "no fourth counter";
}

TEST(root_counters, reaching_the_target_is_reported_once_a_pass) {
    fresh_machine m;
    set_cpu_bias(1.0);
    guest_write32(m.ctx, target_reg(0), 100);
    guest_write32(m.ctx, mode_reg(0), 0x008);
    struct pass_step {
        s64 ticks;
        u32 count;
        bool reached;
    };
    const pass_step steps[] = {{100, 100, true}, {1, 0, false}, {50, 50, false}, {50, 100, true},
                               {1, 0, false}, {202, 0, true}};
    for (auto s : steps) {
        m.ctx.cycles += s.ticks;
        EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), s.count) << s.ticks;
        EXPECT_EQ((guest_read32(m.ctx, mode_reg(0)) & 0x800) != 0, s.reached) << s.ticks;
    }
}

TEST(root_counters, interrupts_at_target_and_overflow) {
    struct irq_case {
        const char* what;
        int counter;
        u32 mode, target;
        s64 run;
        std::vector<s64> at;  // hardware times of the interrupts
    };
    const irq_case cases[] = {
        {"target, repeat, reset", 0, 0x58, 99, 400, {99, 199, 299, 399}},
        // One tick short of the target, and a target the counter starts on (reached at the wrap).
        {"target 1, repeat, reset", 0, 0x58, 1, 8, {1, 3, 5, 7}},
        {"target 0, repeat, reset", 0, 0x58, 0, 0x20000 + 10, {0x10000, 0x20000}},
        {"target once", 0, 0x18, 99, 400, {99}},
        {"target without reset, repeat", 2, 0x50, 1000, 0x10000 + 2000, {1000, 0x10000 + 1000}},
        {"overflow, repeat", 1, 0x60, 0, 0x20000 + 10, {0x10000, 0x20000}},
        {"target and overflow", 0, 0x70, 0x8000, 0x10000 + 10, {0x8000, 0x10000}},
        {"sys/8 target", 2, 0x258, 10, 300, {80, 168, 256}},
        {"no interrupt bits", 0, 0x008, 10, 300, {}},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, 0x1f801074, 0x70);
        guest_write32(m.ctx, target_reg(c.counter), c.target);
        guest_write32(m.ctx, mode_reg(c.counter), c.mode);
        EXPECT_EQ(interrupts_during(m.ctx, c.run, 4 + c.counter), c.at) << c.what;
    }
}

TEST(root_counters, request_bit_and_mode_write_rearm) {
    fresh_machine m;
    set_cpu_bias(1.0);
    guest_write32(m.ctx, target_reg(0), 50);
    guest_write32(m.ctx, mode_reg(0), 0x98);  // toggle mode, so the request stays visible
    EXPECT_EQ(guest_read32(m.ctx, mode_reg(0)), 0x498u);
    EXPECT_EQ(interrupts_during(m.ctx, 60, 4).size(), 1u);
    EXPECT_EQ(guest_read32(m.ctx, mode_reg(0)) & 0x400, 0u) << "requested";
    EXPECT_FALSE(event_is_scheduled(slot_counter0)) << "one-shot: nothing more";
    guest_write32(m.ctx, mode_reg(0), 0x98);
    EXPECT_EQ(guest_read32(m.ctx, mode_reg(0)), 0x498u);
    EXPECT_EQ(interrupts_during(m.ctx, 60, 4), std::vector<s64>{110});
}

// Bit 10, the request line (0 = requested): pulse mode (bit 7 clear) drops it
// only for a moment, so it reads 1, and every event interrupts; toggle mode
// flips it at each event and interrupts only when it falls to 0, every second
// event. One-shot mode (bit 6 clear) gives one event until the mode is written.
TEST(root_counters, pulse_and_toggle_interrupt_modes) {
    struct irq_mode_case {
        u32 mode;
        std::vector<size_t> interrupts;  // in each of three target periods
        std::vector<u32> request_bit;     // bit 10 after each period
    };
    const irq_mode_case cases[] = {
        {0x58, {1, 1, 1}, {1, 1, 1}},  // pulse, repeat
        {0xd8, {1, 0, 1}, {0, 1, 0}},  // toggle, repeat
        {0x18, {1, 0, 0}, {1, 1, 1}},  // pulse, once
        {0x98, {1, 0, 0}, {0, 0, 0}},  // toggle, once
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, 0x1f801074, 0x70);
        guest_write32(m.ctx, target_reg(0), 99);
        guest_write32(m.ctx, mode_reg(0), c.mode);
        for (size_t p = 0; p < 3; ++p) {
            EXPECT_EQ(interrupts_during(m.ctx, 100, 4).size(), c.interrupts[p]) << std::hex << c.mode << " period " << p;
            EXPECT_EQ((guest_read32(m.ctx, mode_reg(0)) >> 10) & 1, c.request_bit[p])
                << std::hex << c.mode << " period " << p;
        }
        guest_write32(m.ctx, mode_reg(0), c.mode);
        EXPECT_EQ((guest_read32(m.ctx, mode_reg(0)) >> 10) & 1, 1u) << "a mode write sets it again";
    }
}

// Counters 0 and 1 against their blanks (here the horizontal blank is given no
// length, the vertical one lasts): mode 0 pauses during the blank, 1 resets
// at its start, 2 resets there and counts only inside it, 3 waits for the
// first blank and then runs free. Each blank reaches only its own counter.
TEST(root_counters, counters_0_and_1_synchronise_with_their_blanks) {
    enum edge { none, hblank, vblank_on, vblank_off };
    const edge edges[] = {none, hblank, vblank_on, hblank, vblank_off, vblank_on};
    struct blank_case {
        int counter;
        u32 mode;
        std::vector<u32> counts;  // after each edge and 100 cycles
    };
    const blank_case cases[] = {
        {0, 0x000, {100, 200, 300, 400, 500, 600}},
        {0, 0x001, {100, 200, 300, 400, 500, 600}},  // an instant blank pauses nothing
        {0, 0x003, {100, 100, 200, 100, 200, 300}},
        {0, 0x005, {0, 0, 0, 0, 0, 0}},
        {0, 0x007, {0, 100, 200, 300, 400, 500}},
        {1, 0x000, {100, 200, 300, 400, 500, 600}},
        {1, 0x001, {100, 200, 200, 200, 300, 300}},
        {1, 0x003, {100, 200, 100, 200, 300, 100}},
        {1, 0x005, {0, 0, 100, 200, 200, 100}},
        {1, 0x007, {0, 0, 100, 200, 300, 400}},
        {1, 0x009, {100, 200, 200, 200, 300, 300}},  // reset at target changes nothing here
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, target_reg(c.counter), 1000);
        guest_write32(m.ctx, mode_reg(c.counter), c.mode);
        for (size_t i = 0; i < std::size(edges); ++i) {
            if (edges[i] == hblank) counters_hblank(0);
            if (edges[i] == vblank_on) counters_vblank(true);
            if (edges[i] == vblank_off) counters_vblank(false);
            m.ctx.cycles += 100;  // no events run: only the edges above happen
            EXPECT_EQ(guest_read32(m.ctx, count_reg(c.counter)), c.counts[i])
                << "counter " << c.counter << " mode " << std::hex << c.mode << " step " << i;
        }
    }
}

// Counter 0's horizontal blank lasts (40 cycles here): mode 0 stops counting
// inside it, mode 2 counts only inside it (from 0 at its start), and an
// interrupt at the target comes when the counting time reaches it.
TEST(root_counters, counter_0_against_a_lasting_horizontal_blank) {
    struct step {
        bool blank;   // a blank starts first
        s64 cycles;   // then this many cycles pass
        u32 count;
    };
    struct gated_case {
        u32 mode;
        std::vector<step> steps;
    };
    const gated_case cases[] = {
        {0x001, {{false, 100, 100}, {true, 100, 160}, {true, 30, 160}, {false, 70, 220}, {false, 10, 230}}},
        // The blank's last cycle still pauses it; the cycle after counts.
        {0x001, {{false, 100, 100}, {true, 39, 100}, {false, 1, 100}, {false, 1, 101}}},
        {0x005, {{false, 100, 0}, {true, 30, 30}, {false, 70, 40}, {true, 10, 10}, {true, 100, 40}}},
        {0x003, {{false, 100, 100}, {true, 30, 30}, {false, 70, 100}}},  // reset only: the length changes nothing
    };
    for (const auto& c : cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, mode_reg(0), c.mode);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i].blank) counters_hblank(40);
            m.ctx.cycles += c.steps[i].cycles;
            EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), c.steps[i].count) << std::hex << c.mode << " step " << i;
        }
    }
    struct irq_case {
        u32 mode;
        u32 target;
        std::vector<s64> at;  // blanks start at 100 and 300
    };
    const irq_case irq_cases[] = {
        {0x011, 150, {100 + 40 + 50}},  // 100 before the blank, 50 after it
        {0x019, 150, {100 + 40 + 50}},  // the same with reset at the target
        {0x055, 30, {130, 330}},        // 30 into each blank (repeat)
        {0x015, 50, {}},                // a blank is too short to reach it
        {0x010, 150, {150}},            // not synchronised: the blanks change nothing
    };
    for (const auto& c : irq_cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, target_reg(0), c.target);
        guest_write32(m.ctx, mode_reg(0), c.mode);
        std::vector<s64> at = interrupts_during(m.ctx, 100, 4);
        counters_hblank(40);
        std::vector<s64> more = interrupts_during(m.ctx, 200, 4);
        at.insert(at.end(), more.begin(), more.end());
        counters_hblank(40);
        more = interrupts_during(m.ctx, 100, 4);
        at.insert(at.end(), more.begin(), more.end());
        EXPECT_EQ(at, c.at) << std::hex << c.mode;
    }
    // Dots (56/11 cycles each) read every cycle lose no part of a dot across
    // the blank: 560 counting cycles are 110 dots.
    fresh_machine m;
    set_cpu_bias(1.0);
    guest_write32(m.ctx, mode_reg(0), 0x101);
    counters_hblank(40);
    for (int i = 0; i < 600; ++i) {
        m.ctx.cycles += 1;
        guest_read32(m.ctx, count_reg(0));
    }
    EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), 110u);
}

// The GPU's scanlines drive counter 1's vertical blank: counting lines and
// reset at each vertical blank, it never passes one frame's lines.
TEST(root_counters, scanline_timing_resets_counter_1_at_each_vertical_blank) {
    for (u32 mode : {0x103u, 0x100u}) {
        gpu_machine m(false);
        gpu_init();  // the scanline clock
        guest_write32(m.ctx, mode_reg(1), mode);
        u32 highest = 0;
        for (int step = 0; step < 3 * 263; ++step) {
            m.ctx.cycles += 1100;  // about a line at two hardware cycles a guest cycle
            run_events(m.ctx);
            highest = std::max(highest, guest_read32(m.ctx, count_reg(1)));
        }
        if (mode == 0x103) {
            EXPECT_LE(highest, 265u) << "about a frame of 263 lines";
            EXPECT_GE(highest, 260u);
        } else {
            EXPECT_GT(highest, 2 * 263u) << "free run";
        }
    }
}

// The scanlines give counter 0 its horizontal blank: the part of a line
// outside the display range, 853 of 3413 dots (542 cycles) by default.
TEST(root_counters, scanline_timing_gives_counter_0_the_blank_outside_the_display_range) {
    gpu_machine m(false);
    gpu_init();
    guest_write32(m.ctx, mode_reg(0), 0x005);  // counts only inside the blank
    u32 highest = 0;
    for (int step = 0; step < 3 * 2200 / 10; ++step) {
        m.ctx.cycles += 5;  // ten hardware cycles
        run_events(m.ctx);
        highest = std::max(highest, guest_read32(m.ctx, count_reg(0)));
    }
    EXPECT_GE(highest, 530u);
    EXPECT_LE(highest, 543u);
}

TEST(root_counters, counter_2_synchronisation_modes) {
    struct sync_case {
        u32 mode;
        u32 count;
    };
    const sync_case cases[] = {{0x201, 0}, {0x203, 125}, {0x205, 125}, {0x207, 0}, {0x200, 125}};
    for (auto c : cases) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, mode_reg(2), c.mode);
        m.ctx.cycles += 1000;
        EXPECT_EQ(guest_read32(m.ctx, count_reg(2)), c.count) << std::hex << c.mode;
    }
    // Counters 0 and 1 are never held.
    fresh_machine m;
    set_cpu_bias(1.0);
    guest_write32(m.ctx, mode_reg(0), 0x001);
    m.ctx.cycles += 10;
    EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), 10u);
}

// The dots so far count at the old rate, whether or not the counter was read
// before the change.
TEST(root_counters, dot_clock_change_resyncs_counter_0) {
    for (bool read_before : {true, false}) {
        fresh_machine m;
        set_cpu_bias(1.0);
        guest_write32(m.ctx, target_reg(0), 300);
        guest_write32(m.ctx, mode_reg(0), 0x118);  // dots, interrupt at target 300
        m.ctx.cycles += 560;
        if (read_before) { EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), 110u) << "56/11 cycles a dot at divider 8"; }
        gpu_gp1_write(0x08000003);  // display mode: divider 4, 28/11 cycles a dot from here
        ASSERT_EQ(dot_clock_divider, 4u);
        EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), 110u) << read_before;
        // The interrupt moves from 300 dots at the old rate (1528) to 190 more
        // dots at the new one: 483.6 cycles.
        EXPECT_EQ(interrupts_during(m.ctx, 600, 4), std::vector<s64>{560 + 484}) << read_before;
    }
}

// The blank state rides in the counter records of the HWIO section: a counter
// 1 saved while paused in the vertical blank is paused after the load, and
// one saved while waiting for its first blank still waits.
TEST(root_counters, blank_synchronisation_survives_a_saved_state) {
    fresh_machine m;
    set_cpu_bias(1.0);
    guest_write32(m.ctx, mode_reg(1), 0x001);  // pauses during the vertical blank
    m.ctx.cycles += 100;
    counters_vblank(true);
    guest_write32(m.ctx, mode_reg(0), 0x007);  // waits for a horizontal blank
    FILE* f = std::tmpfile();
    state_stream out{f, 0, 1};
    hwio_save_state(out);
    ASSERT_TRUE(out.ok);

    counters_vblank(false);  // the machine moves on; the load takes it back
    counters_hblank(0);
    std::rewind(f);
    state_stream in{f, 1, 1};
    hwio_save_state(in);
    std::fclose(f);
    ASSERT_TRUE(in.ok);
    m.ctx.cycles += 100;
    EXPECT_EQ(guest_read32(m.ctx, count_reg(1)), 100u) << "still paused in the blank";
    EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), 0u) << "still waiting";
    counters_vblank(false);
    counters_hblank(0);
    m.ctx.cycles += 100;
    EXPECT_EQ(guest_read32(m.ctx, count_reg(1)), 200u);
    EXPECT_EQ(guest_read32(m.ctx, count_reg(0)), 100u);
}

/*
 * Exercises the DMA controller mostly through guest reads and writes of its registers, checking
 * register values, memory, the interrupt status and the log. The usual path is a fresh machine
 * with all channels enabled, an address, a block count and a control word written in that order,
 * then guest time moved on until the completion event runs. Effects on memory and on the address
 * and block registers are expected at the start; the busy bit, the DICR flag and the interrupt
 * change at completion. Some tests set dma.dicr directly to begin from a state that a guest write
 * could not produce.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/recording_backend.h"

namespace {
constexpr u32 dpcr = 0x1f8010f0, dicr = 0x1f8010f4;
// Channels lie 16 bytes apart, with the block register 4 bytes and the control register 8 bytes
// above the address register: channel 6 has them at 0x1f8010e0, 0x1f8010e4 and 0x1f8010e8.
u32 madr(int ch) { return 0x1f801080 + 16 * ch; }
u32 bcr(int ch) { return madr(ch) + 4; }
u32 chcr(int ch) { return madr(ch) + 8; }

// One hardware cycle per guest cycle, every channel enabled.
void machine_ready(guest_context& ctx) {
    set_cpu_bias(1.0);
    // This is the power-on value 0x07654321 with the top bit of each of the seven channel digits
    // set (0x08888888), and that bit is what enables a channel.
    guest_write32(ctx, dpcr, 0x0fedcba9);
}

// Raising the cycle count completes nothing by itself; run_events then handles what has become
// due. Tests can therefore stop one cycle short of a completion and look at the state there.
void advance(guest_context& ctx, s64 cycles) {
    ctx.cycles += cycles;
    run_events(ctx);
}

// The control write comes last because it can begin the transfer at once, using the address and
// block count already in the registers.
void start(guest_context& ctx, int ch, u32 address, u32 block, u32 control) {
    guest_write32(ctx, madr(ch), address);
    guest_write32(ctx, bcr(ch), block);
    guest_write32(ctx, chcr(ch), control);
}
}  // namespace

TEST(dma_dicr, write_rules) {
    struct dicr_case {
        const char* what;
        // The register's value before the write, stored without its master flag (bit 31), so a set
        // bit 31 in the result was worked out by the write.
        u32 before;
        u32 address;
        int width;
        u32 value;
        u32 after;
    };
    const dicr_case cases[] = {
        {"force sets the master flag", 0, dicr, 4, 0x00ff803f, 0x80ff803f},
        {"bits 6-14 do not stick", 0, dicr, 4, 0x00007fc0, 0},
        {"a one acknowledges a flag", 0x04840000, dicr, 4, 0x04840000, 0x00840000},
        {"an enabled flag under the master enable", 0x0c000000, dicr, 4, 0x00840000, 0x8c840000},
        {"no master enable, no master flag", 0x0c000000, dicr, 4, 0x00040000, 0x0c040000},
        {"flag without its enable", 0x08000000, dicr, 4, 0x00840000, 0x08840000},
        {"upper half keeps the lower", 0x0400003f, dicr + 2, 2, 0x0084, 0x8484003f},
        {"lower half acknowledges nothing", 0x0484003f, dicr, 2, 0x0000, 0x84840000},
        {"top byte acknowledges its ones", 0x0484003f, dicr + 3, 1, 0x04, 0x0084003f},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        // Set directly because a guest write of ones to bits 24-30 clears those flags instead of
        // setting them.
        dma.dicr = c.before;
        if (c.width == 4) guest_write32(m.ctx, c.address, c.value);
        if (c.width == 2) guest_write16(m.ctx, c.address, c.value);
        if (c.width == 1) guest_write8(m.ctx, c.address, c.value);
        // Read back as a full word whatever the width written, so the bytes outside a narrow write
        // are checked too. In the top byte case, writing 0x04 to dicr + 3 clears flag 26 and
        // leaves the enables and the low half at 0x0084003f.
        EXPECT_EQ(guest_read32(m.ctx, dicr), c.after) << c.what;
    }
}

TEST(dma_channels, registers_read_back_and_the_ordering_table_channel_counts_down) {
    fresh_machine m;
    EXPECT_EQ(guest_read32(m.ctx, dpcr), 0x07654321u);
    guest_write32(m.ctx, madr(3), 0xff123456);
    // The address register keeps 24 bits, so the top byte 0xff is lost.
    EXPECT_EQ(guest_read32(m.ctx, madr(3)), 0x123456u);
    // The two halves are written separately, upper first, and the second write must not disturb
    // the first: 0x0004 and 0x0200 join to 0x00040200.
    guest_write16(m.ctx, bcr(3) + 2, 0x0004);
    guest_write16(m.ctx, bcr(3), 0x0200);
    EXPECT_EQ(guest_read32(m.ctx, bcr(3)), 0x00040200u);
    // Every bit but the start bit is written, so no transfer begins. Channel 6 keeps just bits 28
    // and 30, and bit 1 reads as one: 0x50000002.
    guest_write32(m.ctx, chcr(6), 0xffffffff & ~(1u << 24));
    EXPECT_EQ(guest_read32(m.ctx, chcr(6)), 0x50000002u);
    // The fourth word of a channel's 16 bytes holds no register and reads 0, as does the word
    // after DICR.
    EXPECT_EQ(guest_read32(m.ctx, madr(0) + 12), 0u);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f8010f8), 0u);
}

TEST(dma_channels, complete_after_their_delay_with_block_mode_bookkeeping) {
    struct timing_case {
        int channel;
        u32 block, control;
        // Cycles from the control write to completion, written as the transfer part plus a fixed
        // part. Channel 2 with 16 blocks of 16 words moves 256 words, a quarter cycle each: 64 +
        // 128 = 192.
        s64 delay;
        // In block mode the address moves past the data and the block count in the upper half runs
        // to 0: 256 words forwards take 0x1000 to 0x1400, backwards to 0x0c00. In the other modes
        // both registers keep what was written.
        u32 madr_after, bcr_after;
    };
    const timing_case cases[] = {
        {2, 0x00100010, 0x01000201, 64 + 128, 0x1400, 0x0010},  // block mode, forwards
        {2, 0x00100010, 0x01000203, 64 + 128, 0x0c00, 0x0010},  // block mode, backwards
        {2, 0x00000000, 0x01000401, 128, 0x1000, 0},           // linked list
        {3, 0x00010200, 0x11000000, 2 * 0x200 + 128, 0x1000, 0x00010200},
        {4, 0x00080010, 0x01000201, 128 + 128, 0x1200, 0x0010},
        {6, 100, 0x11000002, 50 + 64, 0x1000, 100},
        {0, 0x00200020, 0x01000201, 64, 0x1000 + 4 * 0x400, 0x0020},
        {1, 0x00000020, 0x01000000, 64, 0x1000, 0x0020},
        // Completion waits at most 20000 cycles: 2 x 9936 + 128 is exactly that, one word more
        // would be 20002, and a long block transfer far more.
        {3, 9936, 0x11000000, 20000, 0x1000, 9936},
        {3, 9937, 0x11000000, 20000, 0x1000, 9937},
        {3, 0x00400100, 0x01000200, 20000, 0x11000, 0x0100},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        machine_ready(m.ctx);
        guest_write32(m.ctx, dicr, 0x00ff0000);  // every channel flagged, master enable
        start(m.ctx, c.channel, 0x1000, c.block, c.control);
        // Read before any cycle passes, so the address and block registers must already hold their
        // final values while the channel still reports busy.
        EXPECT_EQ(guest_read32(m.ctx, madr(c.channel)), c.madr_after) << c.channel;
        EXPECT_EQ(guest_read32(m.ctx, bcr(c.channel)), c.bcr_after) << c.channel;
        // Stopping one cycle early and then adding one pins the delay exactly: a completion that
        // is early fails the busy check, one that is late fails the done check.
        advance(m.ctx, c.delay - 1);
        EXPECT_TRUE(guest_read32(m.ctx, chcr(c.channel)) & (1u << 24)) << "still busy, channel " << c.channel;
        EXPECT_EQ(irq_stat, 0u);
        advance(m.ctx, 1);
        EXPECT_FALSE(guest_read32(m.ctx, chcr(c.channel)) & (1u << 24)) << "done, channel " << c.channel;
        // The picture decoder's pair reports channel 1 while DICR enables it.
        int flagged = c.channel <= 1 ? 1 : c.channel;
        // With all enables and the master enable on, completion adds one channel flag and bit 31:
        // channel 2 gives 0x84ff0000.
        EXPECT_EQ(guest_read32(m.ctx, dicr), 0x80ff0000u | (1u << (24 + flagged))) << c.channel;
        EXPECT_EQ(irq_stat, 1u << 3) << c.channel;
    }
}

TEST(dma_channels, completion_flag_and_interrupt_follow_dicr) {
    struct flag_case {
        u32 dicr_before;
        u32 dicr_after;
        bool irq;
    };
    const flag_case cases[] = {
        {0x00000000, 0x00000000, false},  // channel not enabled for interrupts
        {0x00040000, 0x04040000, false},  // flagged, master off
        {0x00840000, 0x84840000, true},
        {0x00bb0000, 0x00bb0000, false},  // every channel but 2
        {0x00800000, 0x00800000, false},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        machine_ready(m.ctx);
        dma.dicr = c.dicr_before;
        start(m.ctx, 2, 0x1000, 4, 0x01000001);
        // The longest delay is enough for any transfer, so this test does not depend on the timing
        // of channel 2.
        advance(m.ctx, dma_max_delay);
        EXPECT_EQ(dma.dicr, c.dicr_after) << std::hex << c.dicr_before;
        // Interrupt status bit 3, value 8, is the DMA interrupt; it follows the master flag, so a
        // channel flag alone leaves it at 0.
        EXPECT_EQ(irq_stat, c.irq ? 8u : 0u) << std::hex << c.dicr_before;
    }
    // The picture decoder's pair shares one slot: both start bits clear, and
    // DICR bit 17 tells which channel's flag is given.
    for (u32 enables : {0x00810000u, 0x00830000u}) {
        fresh_machine m;
        machine_ready(m.ctx);
        // Bit 16 enables channel 0 and bit 17 channel 1. With both set, the flag goes to channel 1
        // (bit 25); with bit 16 alone it goes to channel 0 (bit 24).
        dma.dicr = enables;
        start(m.ctx, 0, 0, 1, 0x01000201);
        start(m.ctx, 1, 0, 1, 0x01000200);
        advance(m.ctx, 64);
        EXPECT_EQ(dma.chcr[0] & dma.chcr[1] & (1u << 24), 0u);
        // The mask keeps the seven channel flags and drops the master flag, so a second flag would
        // also fail the comparison.
        EXPECT_EQ(dma.dicr & 0x7f000000, enables == 0x00810000u ? 1u << 24 : 1u << 25);
    }
}

TEST(dma_channels, a_disabled_channel_stays_pending) {
    fresh_machine m;
    // Sets the bias alone, since machine_ready would also enable the channels.
    set_cpu_bias(1.0);
    guest_write32(m.ctx, dicr, 0x00ff0000);
    start(m.ctx, 6, 0x1010, 4, 0x11000002);  // DPCR still 0x07654321: nothing enabled
    advance(m.ctx, dma_max_delay);
    // Start and trigger bits both remain set, as the transfer never began.
    EXPECT_EQ(guest_read32(m.ctx, chcr(6)), 0x11000002u);
    // A transfer would have left the link 0x100c in this top entry.
    EXPECT_EQ(guest_read32(m.ctx, 0x80001010), 0u) << "nothing moved";
    EXPECT_FALSE(event_is_scheduled(slot_dma6));
    EXPECT_EQ(irq_stat, 0u);
}

TEST(dma_ordering_table, each_entry_links_to_the_one_below) {
    struct ot_case {
        u32 madr, count;
        // Besides the entries themselves, the lists name words just outside the table, which must
        // keep the 0xdd filling. Five entries from 0x1010 end at 0x1000, so 0x1014 and 0x0ffc stay
        // untouched.
        std::vector<std::pair<u32, u32>> words;  // address, contents after the clear
    };
    const ot_case cases[] = {
        {0x80001010, 5,
         {{0x1014, 0xdddddddd}, {0x1010, 0x100c}, {0x100c, 0x1008}, {0x1008, 0x1004}, {0x1004, 0x1000},
          {0x1000, 0x00ffffff}, {0x0ffc, 0xdddddddd}}},
        {0x80001000, 1, {{0x1000, 0x00ffffff}, {0x0ffc, 0xdddddddd}}},
        {0x00001003, 2, {{0x1000, 0x0ffc}, {0x0ffc, 0x00ffffff}}},  // low bits of MADR ignored
        {0x80000004, 4, {{0x0004, 0}, {0x0000, 0x1ffffc}, {0x1ffffc, 0x1ffff8}, {0x1ffff8, 0x00ffffff}}},  // wraps
        {0x80100000, 0,  // 0 means 65536 entries
         {{0x100000, 0xffffc}, {0x0c0008, 0x0c0004}, {0x0c0004, 0x00ffffff}, {0x0c0000, 0xdddddddd}}},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        machine_ready(m.ctx);
        // Filling RAM with a value that is neither a link nor the end marker makes unwritten words
        // recognisable.
        std::memset(guest_ram, 0xdd, guest_ram_size);
        start(m.ctx, 6, c.madr, c.count, 0x11000002);
        // No time is advanced first: the whole table is in memory as soon as the control write
        // returns. For a count of 0, the last of 65536 entries lies at 0x100000 - 4 * 65535 =
        // 0xc0004.
        for (auto [address, want] : c.words)
            EXPECT_EQ(guest_read32(m.ctx, 0x80000000 | address), want) << std::hex << c.madr << " at " << address;
    }
}

TEST(dma_ordering_table, watch_sees_the_transfer_at_its_start) {
    fresh_machine m;
    machine_ready(m.ctx);
    watch_set(0x80001000);
    // Two entries from 0x1004 put the end marker at the watched word 0x1000. The watch must be set
    // beforehand because the words are written during this call.
    start(m.ctx, 6, 0x80001004, 2, 0x11000002);
    EXPECT_NE(m.read_file("qel.log").find("WATCH 80001000: 00000000 -> 00ffffff at dma6 "), std::string::npos);
}

// Channel 6 starts only with its trigger bit (28) beside the start bit (24);
// the trigger clears as the transfer begins, on every channel that has it.
TEST(dma_channels, the_trigger_bit_starts_the_ordering_table_channel) {
    struct trigger_case {
        int channel;
        u32 control;
        bool starts;
        u32 control_after_start;  // read back at once
    };
    const trigger_case cases[] = {
        {6, 0x11000002, true, 0x01000002},
        {6, 0x51000002, true, 0x41000002},   // bit 30 is kept
        {6, 0x01000002, false, 0x01000002},  // start without trigger: waits
        {6, 0x10000002, false, 0x10000002},  // trigger without start
        {3, 0x11000000, true, 0x01000000},
        {3, 0x01000000, true, 0x01000000},   // other channels start on bit 24 alone
    };
    for (const auto& c : cases) {
        fresh_machine m;
        machine_ready(m.ctx);
        guest_write32(m.ctx, dicr, 0x00ff0000);
        // A value the clear would replace, so the word shows whether channel 6 ran.
        guest_write32(m.ctx, 0x80001000, 0xdddddddd);
        start(m.ctx, c.channel, 0x80001000, c.channel == 6 ? 1 : 0x00010001, c.control);
        EXPECT_EQ(guest_read32(m.ctx, chcr(c.channel)), c.control_after_start) << std::hex << c.control;
        if (c.channel == 6) {
            EXPECT_EQ(guest_read32(m.ctx, 0x80001000), c.starts ? 0x00ffffffu : 0xddddddddu) << std::hex << c.control;
        }
        advance(m.ctx, dma_max_delay);
        // Shifting by 24 plus the channel number brings that channel's flag to bit 0; a start that
        // is still waiting must leave it clear even after the longest delay.
        EXPECT_EQ((guest_read32(m.ctx, dicr) >> (24 + c.channel)) & 1, c.starts ? 1u : 0u) << std::hex << c.control;
        EXPECT_EQ(irq_stat, c.starts ? 8u : 0u) << std::hex << c.control;
    }
    // A start left waiting for its trigger runs once the trigger is written.
    fresh_machine m;
    machine_ready(m.ctx);
    start(m.ctx, 6, 0x80001000, 1, 0x01000002);
    EXPECT_FALSE(event_is_scheduled(slot_dma6));
    // Only the control register is written again; the address and count from the earlier start are
    // still in place and are used now.
    guest_write32(m.ctx, chcr(6), 0x11000002);
    EXPECT_EQ(guest_read32(m.ctx, 0x80001000), 0x00ffffffu);
    advance(m.ctx, dma_max_delay);
    EXPECT_EQ(guest_read32(m.ctx, chcr(6)), 0x00000002u);
}

// A linked list with nothing in it moves nothing and still completes: its
// flag, and the interrupt when the master enable is on.
TEST(dma_linked_list, an_empty_chain_completes_with_its_interrupt) {
    struct chain_case {
        const char* what;
        // The list's first address. Bit 23 alone already marks the end, as the case 0x00800000
        // shows.
        u32 madr;
        std::vector<std::pair<u32, u32>> words;  // address, contents
        u32 dicr_before, dicr_after;
        bool irq;
    };
    const chain_case cases[] = {
        {"first address is the end marker", 0x00ffffff, {}, 0x00840000, 0x84840000, true},
        {"end marker with other low bits", 0x00800000, {}, 0x00840000, 0x84840000, true},
        {"one header without words that ends", 0x00002000, {{0x2000, 0x00ffffff}}, 0x00840000, 0x84840000, true},
        {"two empty headers", 0x00002000, {{0x2000, 0x00002100}, {0x2100, 0x00ffffff}}, 0x00840000, 0x84840000,
         true},
        {"master enable off: flag only", 0x00ffffff, {}, 0x00040000, 0x04040000, false},
    };
    for (const auto& c : cases) {
        gpu_machine m(false);
        machine_ready(m.ctx);
        // A packet at the top of RAM that fills a rectangle, where a walk
        // that took the end marker for an address would land.
        guest_write32(m.ctx, 0x801ffffc, 0x03ffffff);
        guest_write32(m.ctx, 0x80000000, 0x02ffffff);
        guest_write32(m.ctx, 0x80000004, 0);
        guest_write32(m.ctx, 0x80000008, 0x00100010);
        for (auto [address, value] : c.words) guest_write32(m.ctx, 0x80000000 | address, value);
        dma.dicr = c.dicr_before;
        start(m.ctx, 2, c.madr, 0, 0x01000401);
        advance(m.ctx, dma_max_delay);
        EXPECT_EQ(guest_read32(m.ctx, chcr(2)) & (1u << 24), 0u) << c.what;
        EXPECT_EQ(dma.dicr, c.dicr_after) << c.what;
        EXPECT_EQ(irq_stat, c.irq ? 8u : 0u) << c.what;
        // A recorded fill would mean that the walk had followed an end marker into the packet
        // above.
        EXPECT_TRUE(recording_backend::of("fill").empty()) << c.what;
    }
}

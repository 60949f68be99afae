/*
 * Checks how guest accesses to the I/O area reach the device behind each address, at widths of 1,
 * 2 and 4 bytes. Each test takes a fresh machine, writes or reads registers through the guest
 * memory functions and compares values, the stored memory-control words or the log text. Narrow
 * accesses are held against full words to show which bytes they touch, and addresses at the edges
 * of the register windows show where one device gives way to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"

TEST(io_routing, fixed_and_plain_registers) {
    fresh_machine m;
    struct read_case {
        u32 address;
        int width;
        u32 value;
    };
    // Narrow reads take their part of the word in little-endian order: 0x80040000 at 0x1f801824
    // gives 0x8004 at offset 2 and 0x80 at offset 3.
    const read_case cases[] = {
        {0x1f801824, 4, 0x80040000}, {0x1f801826, 2, 0x8004}, {0x1f801820, 4, 0}, {0x1f801827, 1, 0x80},
        {0x1f801060, 4, 0x00000b88}, {0x1f801061, 1, 0x0b},   {0x1f801100, 4, 0}, {0x1f801104, 4, 0x400},
        {0x1f8010f0, 4, 0x07654321}, {0x1f8010f2, 2, 0x0765}, {0x1f801044, 4, 5}, {0x1f80105e, 2, 5},
    };
    for (auto c : cases) {
        // The width selects the access function itself, so each size goes through its own read
        // path instead of being cut from a 32-bit read.
        u32 got = c.width == 4 ? guest_read32(m.ctx, c.address)
                  : c.width == 2 ? guest_read16(m.ctx, c.address)
                                 : guest_read8(m.ctx, c.address);
        EXPECT_EQ(got, c.value) << std::hex << c.address;
    }
    guest_write16(m.ctx, 0x1f801062, 0x1234);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801060), 0x12340b88u) << "a narrow write lands at its position";
    guest_write8(m.ctx, 0x1f80103f, 0x99);
    // Address 0x1f80103f is byte 3 of word 15, so 0x99 lands in the top byte and the rest of the
    // word stays 0.
    EXPECT_EQ(memory_control[15], 0x99000000u);
    guest_write32(m.ctx, 0x1f801824, 0xffffffff);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801824), 0x80040000u) << "picture decoder commands are ignored";
}

TEST(io_routing, sound_registers_are_16_bit) {
    fresh_machine m;
    // A 32-bit write is split into two registers, the low half going to the lower address.
    guest_write32(m.ctx, 0x1f801c00, 0x22221111);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f801c00), 0x1111u);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f801c02), 0x2222u);
    // A byte write replaces its own half of the 16-bit register and keeps the other: at the odd
    // address 0x1111 becomes 0xab11, at the even one 0x2222 becomes 0x22cd.
    guest_write8(m.ctx, 0x1f801c01, 0xab);
    guest_write8(m.ctx, 0x1f801c02, 0xcd);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801c00), 0x22cdab11u);
    EXPECT_EQ(guest_read8(m.ctx, 0x1f801c01), 0xabu);
}

TEST(io_routing, unknown_registers_are_logged_at_level_two) {
    fresh_machine m;
    // The accesses below are expected in the log at this level, so it is set before them.
    log_level = 2;
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801078), 0u);
    guest_write16(m.ctx, 0x1f801400, 0x55);
    guest_write32(m.ctx, 0x1f802004, 0x66);  // the expansion area is dropped silently
    const std::string log = m.read_file("qel.log");
    // A log line gives r or w, the width in bytes and the address, and for a write the value as
    // eight hex digits. The newline in the searched text makes sure nothing follows.
    EXPECT_NE(log.find("io r4 1f801078\n"), std::string::npos) << log;
    EXPECT_NE(log.find("io w2 1f801400 = 00000055\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("1f802004"), std::string::npos) << log;
}

// Each register window at its first and last address and one past it: the sound chip's
// 0x1f801c00-0x1f801fff (0x1f802000 is the expansion area and reads 0), the drive's four
// bytes from 0x1f801800, the controller port from 0x1f801040, the DMA registers up to
// 0x1f8010ff with the root counters right after, and the memory-control words below
// 0x1f801040, one word each.
TEST(io_routing, windows_end_where_their_devices_end) {
    fresh_machine m;
    // Different values go into neighbouring windows, so a read routed to the wrong device shows up
    // as another's value or a 0.
    guest_write16(m.ctx, 0x1f801c00, 0x1234);
    guest_write32(m.ctx, 0x1f801080, 0x00123456);
    guest_write32(m.ctx, 0x1f801100, 0x55);
    guest_write32(m.ctx, 0x1f801000, 0x1f000000);
    guest_write32(m.ctx, 0x1f801004, 0x1f802000);
    guest_write16(m.ctx, 0x1f802000, 0x9999);  // dropped
    struct read_case {
        u32 address;
        int width;
        u32 value;
    };
    // The zeros at 0x1f801804, 0x1f80107c and 0x1f8010fc come from addresses next to registers in
    // use. The last two sit on either side of the DMA registers, where a window one word too wide
    // would show.
    const read_case cases[] = {
        {0x1f801c00, 2, 0x1234},     {0x1f801dfe, 2, 0},       {0x1f802000, 2, 0},
        {0x1f801800, 1, 0x18},       {0x1f801803, 1, 0xff},    {0x1f801804, 1, 0},
        {0x1f801040, 1, 0xff},       {0x1f80107c, 4, 0},
        {0x1f801080, 4, 0x00123456}, {0x1f8010fc, 4, 0},       {0x1f801100, 4, 0x55},
        {0x1f801000, 4, 0x1f000000}, {0x1f801004, 4, 0x1f802000},
    };
    for (auto c : cases) {
        u32 got = c.width == 4 ? guest_read32(m.ctx, c.address)
                  : c.width == 2 ? guest_read16(m.ctx, c.address)
                                 : guest_read8(m.ctx, c.address);
        EXPECT_EQ(got, c.value) << std::hex << c.address;
    }
}

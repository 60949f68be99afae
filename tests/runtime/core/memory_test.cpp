/*
 * Checks the guest's loads, stores, divisions and unaligned word pairs against fixed results. Each
 * test builds its own fresh_machine, passes its ctx to the guest_ functions, and then reads back
 * through other addresses or widths, or looks straight at the arrays and registers behind them.
 * Where a log line is the result, the test reads qel.log from the machine after the accesses.
 */
#include <gtest/gtest.h>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"

TEST(guest_memory, views_and_mirrors_reach_the_same_ram) {
    fresh_machine m;
    // RAM repeats every 0x200000 bytes, so 0x00600000 is offset 0 and 0x00400010 is offset 0x10.
    // Bytes are little-endian: after 0xcafebabe is stored at 0, byte 3 reads 0xca and the halfword
    // at 2 reads 0xcafe.
    guest_write32(m.ctx, 0x80001000, 0x11223344);
    EXPECT_EQ(guest_read32(m.ctx, 0x00001000), 0x11223344u);
    EXPECT_EQ(guest_read32(m.ctx, 0xa0001000), 0x11223344u);
    guest_write32(m.ctx, 0x00600000, 0xcafebabe);  // mirror write lands at offset 0
    EXPECT_EQ(guest_read32(m.ctx, 0x80000000), 0xcafebabeu);
    guest_write32(m.ctx, 0x80000010, 0x5a5a5a5a);
    EXPECT_EQ(guest_read32(m.ctx, 0x00400010), 0x5a5a5a5au);
    EXPECT_EQ(guest_read8(m.ctx, 0x80000003), 0xcau);
    EXPECT_EQ(guest_read16(m.ctx, 0x80000002), 0xcafeu);
}

TEST(guest_memory, slow_path_regions) {
    fresh_machine m;
    struct read_case {
        int width;
        u32 address;
        u32 want;
    };
    // Narrow reads are not always slices of the word: 0xfffe0130 gives 0x0001e988 as a word but
    // all ones as a halfword or byte. At 0x1f801060 they are slices, so the upper half of
    // 0x00000b88 reads 0.
    const read_case cases[] = {
        {4, 0x9fc00100, 0},           {2, 0xbfc00002, 0},           {1, 0x1fc7ffff, 0},
        {4, 0xfffe0130, 0x0001e988},  {2, 0xfffe0130, 0xffff},      {1, 0xfffe0130, 0xff},
        {4, 0x1f000000, 0xffffffff},  {2, 0x1f000000, 0xffff},      {4, 0x1f801060, 0x00000b88},
        {2, 0x1f801062, 0},
    };
    for (auto c : cases) {
        u32 got = c.width == 1 ? guest_read8(m.ctx, c.address)
                  : c.width == 2 ? guest_read16(m.ctx, c.address)
                                 : guest_read32(m.ctx, c.address);
        EXPECT_EQ(got, c.want) << std::hex << c.address << " width " << c.width;
    }
}

TEST(guest_memory, scratchpad_and_control_words) {
    fresh_machine m;
    guest_write32(m.ctx, 0x1f800000, 0xdeadbeef);
    EXPECT_EQ(guest_read32(m.ctx, 0x9f800000), 0xdeadbeefu);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f800002), 0xdeadu);
    guest_write8(m.ctx, 0x1f8003ff, 0x77);
    EXPECT_EQ(scratchpad[0x3ff], 0x77);
    // an unaligned word at the scratchpad's end stays in the spare bytes
    guest_write32(m.ctx, 0x1f8003fe, 0x11223344);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f8003fe), 0x11223344u);
    guest_write32(m.ctx, 0x1f801008, 0x1234abcd);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801008), 0x1234abcdu);
    // Offset 8 from 0x1f801000 is word 2. The halfword store at offset 10 replaces only its upper
    // half, turning 0x1234abcd into 0x5555abcd.
    guest_write16(m.ctx, 0x1f80100a, 0x5555);
    EXPECT_EQ(memory_control[2], 0x5555abcdu);
}

TEST(guest_memory, unaligned_access_at_ram_end_stays_inside_the_host_array) {
    fresh_machine m;
    // The address is the last byte of RAM, so only the low byte 0xd4 fits there; the reads must
    // find the other three where the store put them.
    guest_write32(m.ctx, 0x801fffff, 0xa1b2c3d4);
    EXPECT_EQ(guest_ram[0x1fffff], 0xd4);
    EXPECT_EQ(guest_read32(m.ctx, 0x801fffff), 0xa1b2c3d4u);
    EXPECT_EQ(guest_read16(m.ctx, 0x801fffff), 0xc3d4u);
}

TEST(guest_memory, unmapped_and_dropped_writes_are_logged_at_level_two) {
    fresh_machine m;
    log_level = 2;
    guest_write32(m.ctx, 0x1fc00000, 0x12345678);
    guest_write32(m.ctx, 0xfffe0130, 0x804);
    guest_write8(m.ctx, 0x1f000001, 0xab);
    (void)guest_read32(m.ctx, 0x1f000004);
    EXPECT_EQ(guest_read32(m.ctx, 0x1fc00000), 0u);
    std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("w32 unmapped 1fc00000 = 12345678\n"), std::string::npos) << log;
    // The word store to 0xfffe0130 reaches a known register, so it must leave no unmapped line.
    EXPECT_EQ(log.find("fffe0130"), std::string::npos) << log;
    EXPECT_NE(log.find("w8 unmapped 1f000001 = ab\n"), std::string::npos) << log;
    EXPECT_NE(log.find("r32 unmapped 1f000004 pc~"), std::string::npos) << log;
}

TEST(guest_memory, store_watch_traces_word_stores_only) {
    fresh_machine m;
    // The watch holds an address without the segment bits, yet the store through 0x8000f000 must
    // match it. The second search starts one past the first hit, so a trace from the byte or
    // halfword store would be found.
    store_watch_address = 0x0000f000;
    guest_write32(m.ctx, 0x8000f000, 0x42);
    guest_write8(m.ctx, 0x8000f000, 0x43);
    guest_write16(m.ctx, 0x8000f000, 0x44);
    EXPECT_EQ(guest_read8(m.ctx, 0x8000f001), 0u);
    EXPECT_EQ(guest_read8(m.ctx, 0x8000f000), 0x44u);
    std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("STORE 8000f000 <- 00000042 frame 0 in:"), std::string::npos) << log;
    EXPECT_EQ(log.find("STORE", log.find("STORE") + 1), std::string::npos) << log;
}

TEST(guest_division, processor_results_without_host_traps) {
    struct div_case {
        s32 dividend, divisor;
        u32 lo, hi;
    };
    // Division by zero leaves the dividend in hi and puts 1 in lo for a negative dividend,
    // 0xffffffff otherwise. INT32_MIN / -1 overflows in C++, so it needs its own case: lo
    // 0x80000000, hi 0. Ordinary quotients truncate toward zero, and the remainder takes the
    // dividend's sign: -7 / 2 gives -3 and -1.
    const div_case signed_cases[] = {
        {-7, 0, 1, 0xfffffff9}, {7, 0, 0xffffffff, 7}, {0, 0, 0xffffffff, 0},
        {INT32_MIN, -1, 0x80000000, 0}, {-7, 2, (u32)-3, (u32)-1}, {7, -2, (u32)-3, 1},
    };
    fresh_machine m;
    for (auto c : signed_cases) {
        guest_div(m.ctx, c.dividend, c.divisor);
        EXPECT_EQ(m.ctx.lo, c.lo) << c.dividend << "/" << c.divisor;
        EXPECT_EQ(m.ctx.hi, c.hi) << c.dividend << "/" << c.divisor;
    }
    guest_divu(m.ctx, 0x80000000u, 0);
    EXPECT_EQ(m.ctx.lo, 0xffffffffu);
    EXPECT_EQ(m.ctx.hi, 0x80000000u);
    guest_divu(m.ctx, 0xfffffff9u, 2);
    EXPECT_EQ(m.ctx.lo, 0x7ffffffcu);
    EXPECT_EQ(m.ctx.hi, 1u);
}

TEST(guest_unaligned, pairs_load_and_store_words_at_every_alignment) {
    fresh_machine m;
    for (u32 offset = 0; offset < 4; ++offset) {
        // Refilled on each pass because the stores below overwrite four of these bytes.
        for (u32 i = 0; i < 16; ++i) guest_write8(m.ctx, 0x80002000 + i, 0x10 + i);
        u32 a = 0x80002004 + offset;
        m.ctx.r[8] = 0xffffffff;
        guest_lwr(m.ctx, 8, a);
        guest_lwl(m.ctx, 8, a + 3);
        u32 want = 0;
        // Built from the highest byte down: at offset 1 the bytes 0x15 to 0x18 give 0x18171615.
        // The register started as all ones, so a byte that neither load filled would show.
        for (int b = 3; b >= 0; --b) want = want << 8 | (0x10 + 4 + offset + b);
        EXPECT_EQ(m.ctx.r[8], want) << offset;

        m.ctx.r[9] = 0xa1b2c3d4;
        guest_swr(m.ctx, 9, a);
        guest_swl(m.ctx, 9, a + 3);
        EXPECT_EQ(guest_read8(m.ctx, a), 0xd4u);
        EXPECT_EQ(guest_read8(m.ctx, a + 3), 0xa1u);
        EXPECT_EQ(guest_read8(m.ctx, a - 1), 0x10 + 3 + offset) << "byte before is kept";
        EXPECT_EQ(guest_read8(m.ctx, a + 4), 0x10 + 8 + offset) << "byte after is kept";
    }
}

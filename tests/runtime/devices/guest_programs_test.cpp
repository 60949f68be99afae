// Guest programs that drive the devices as the game does: polling loops in
// interpreted MIPS code, where the dispatcher runs only at loop back edges.
#include <gtest/gtest.h>

#include "runtime/core/events.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

TEST(guest_devices, a_program_times_itself_with_the_root_counters) {
    for (double bias : {2.0, 1.0, 0.5}) {
        cpu_bias = bias;
        fresh_machine m;
        std::vector<u32> got = guest_program_run(m.ctx, "root_counters");
        const u32 ticks_per_two_instructions = (u32)(2 * bias);
        // 0xe58: target reached; the request bit reads 1 again, the pulse mode's
        // request being only a moment long.
        const std::vector<u32> want = {1, 0xe58, 0, 1, 0, 1, ticks_per_two_instructions};
        EXPECT_EQ(got, want) << "cpu_bias " << bias;
    }
    cpu_bias = cpu_bias_default;
}

TEST(guest_devices, a_program_clears_an_ordering_table_by_dma) {
    fresh_machine m;
    std::vector<u32> got = guest_program_run(m.ctx, "dma");
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[0], 1u);
    EXPECT_EQ(got[1], 0u) << "no completion at the start";
    EXPECT_EQ(got[2], 1u) << "the program waited for the completion";
    EXPECT_EQ(got[3], 0x00000002u) << "start and trigger bits cleared";
    EXPECT_EQ(got[4], 0xc0c00000u) << "channel 6 flag and master flag";
    EXPECT_EQ(got[5], 1u) << "DMA interrupt requested";
    EXPECT_EQ(got[6], 0x00c00000u) << "acknowledged";
    const u32 table = got[7] & 0x1fffff;
    EXPECT_EQ(got[8], 0x00ffffffu);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(got[8 + i], table + 4 * (i - 1)) << i;
}

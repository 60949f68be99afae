// Every case recorded on the console: inputs through the register-write rules,
// the command, outputs through the register-read rules, all 64 words exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/gte.h"
#include "tests/support/fresh_machine.h"

namespace {
// One recorded line; in both arrays words 0-31 are the data registers and 32-63 the control
// registers.
struct hardware_case {
    bool has_command;
    u32 command;
    u32 in[64];
    u32 out[64];
};

std::vector<hardware_case> load_cases() {
    std::vector<hardware_case> cases;
    // Joined with append, not `+`: g++ 12 takes the move of a `+` result for a write out of bounds (false).
    std::ifstream file(std::string(QEL_TEST_DATA_DIR).append("/gte/hardware_vectors.txt"));
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        hardware_case c{};
        c.has_command = first != "none";
        if (c.has_command) c.command = (u32)std::stoul(first, nullptr, 16);
        bool complete = true;
        // Once a word fails to parse, && stops further reads and the line is dropped; the test's
        // count of 575 then shows the loss.
        for (u32& w : c.in) complete = complete && (words >> std::hex >> w);
        for (u32& w : c.out) complete = complete && (words >> std::hex >> w);
        if (complete) cases.push_back(c);
    }
    return cases;
}
}  // namespace

TEST(gte_hardware, every_recorded_case_matches_bit_for_bit) {
    fresh_machine m;
    std::vector<hardware_case> cases = load_cases();
    ASSERT_EQ(cases.size(), 575u);
    int passed = 0;
    std::map<u32, int> failed_by_command;
    for (const hardware_case& c : cases) {
        guest_context& ctx = m.ctx;
        // Ascending order matters, since some writes change other registers: writing 15 pushes the
        // screen-XY FIFO, so 1, 2, 3, 4 written to 12-15 read back as 2, 3, 4, 4. All cases share
        // one machine, and each writes its full set of inputs again.
        for (int i = 0; i < 32; ++i) gte_write_data(ctx, i, c.in[i]);
        for (int i = 0; i < 32; ++i) gte_write_control(ctx, i, c.in[32 + i]);
        if (c.has_command) gte_command(ctx, c.command);
        std::string diff;
        for (int i = 0; i < 64; ++i) {
            u32 got = i < 32 ? gte_read_data(ctx, i) : gte_read_control(ctx, i - 32);
            if (got != c.out[i]) {
                char text[96];
                std::snprintf(text, sizeof text, " %s%d: got %08x want %08x", i < 32 ? "data" : "control", i & 31,
                              got, c.out[i]);
                diff += text;
            }
        }
        if (diff.empty()) {
            ++passed;
        } else {
            // The low six bits are the command number, at most 0x3f, so 0xff is free for cases
            // without a command.
            u32 key = c.has_command ? c.command & 0x3f : 0xff;
            // Reports the first two failures of each command in detail; further ones show only in
            // the pass count.
            if (failed_by_command[key]++ < 2)
                ADD_FAILURE() << "command " << std::hex << (c.has_command ? c.command : 0) << ":" << diff;
        }
    }
    std::printf("GTE hardware cases: %d of %zu pass\n", passed, cases.size());
    EXPECT_EQ(passed, 575);
}

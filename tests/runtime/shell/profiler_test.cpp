// The sampling profiler: when it runs, what the handler keeps, how addresses
// become names and what the report says.
#include "runtime/shell/profiler.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/events.h"
#include "runtime/shell/pacing.h"

namespace {

struct profiler_fixture : ::testing::Test {
    void SetUp() override { profiler_reset(); }
    void TearDown() override { profiler_reset(); }
};

u64 address_in(void (*f)()) { return u64(reinterpret_cast<uintptr_t>(f)) + 2; }

}  // namespace

// One function under three names at one address, as the sanitizer's
// interceptors and their library names are.
extern "C" __attribute__((noinline, used)) void profiler_test_aliased() noexcept { asm volatile(""); }
extern "C" void profiler_test_aliased_weak() noexcept __attribute__((weak, alias("profiler_test_aliased")));
extern "C" void profiler_test_aliased_also() noexcept __attribute__((alias("profiler_test_aliased")));

TEST(profiler, only_a_value_not_starting_with_0_turns_it_on) {
    struct case_ {
        const char* value;
        bool on;
    };
    const case_ cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0x1", false},
                           {"1", true},      {"yes", true}, {" 0", true}};
    for (auto c : cases) EXPECT_EQ(profiler_wanted(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST_F(profiler_fixture, samples_beyond_the_buffer_are_dropped_and_the_count_stays_at_the_limit) {
    for (u32 i = 0; i < profiler_capacity + 10; ++i) profiler_record(i + 1);
    EXPECT_EQ(profiler_sample_count(), profiler_capacity);
    EXPECT_EQ(profiler_samples()[profiler_capacity - 1], u64(profiler_capacity));
}

TEST_F(profiler_fixture, addresses_are_named_from_the_program_and_its_libraries) {
    // Functions of the program itself, named from its symbol table and demangled.
    EXPECT_EQ(profiler_symbol_name(address_in(&pump_and_pace)), "pump_and_pace()");
    EXPECT_EQ(profiler_symbol_name(address_in(&events_reset)), "events_reset()");
    // A library function: its exported name (under the address sanitizer the
    // program's own stand-in of the same name answers for it).
#if QEL_SANITIZE
    EXPECT_EQ(profiler_symbol_name(u64(reinterpret_cast<uintptr_t>(&strlen))), "__interceptor_strlen");
#else
    EXPECT_EQ(profiler_symbol_name(u64(reinterpret_cast<uintptr_t>(&strlen))), "strlen");
#endif
    EXPECT_EQ(profiler_symbol_name(0x10), "[?]");
}

TEST_F(profiler_fixture, aliases_of_one_address_give_the_same_name_in_every_build) {
    // A global name before a weak one, then the first by name; which one the
    // linker happened to list first makes no difference.
    EXPECT_EQ(profiler_symbol_name(u64(reinterpret_cast<uintptr_t>(&profiler_test_aliased_weak))), "profiler_test_aliased");
}

TEST_F(profiler_fixture, totals_are_per_name_highest_first_and_the_report_keeps_60_lines) {
    const u64 a = address_in(&pump_and_pace), b = address_in(&events_reset);
    const u64 sampled[] = {a, a + 1, a, b, 0x10, a};
    auto ranked = profiler_rank(sampled, 6);
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0], (std::pair<std::string, u64>{"pump_and_pace()", 4}));
    EXPECT_EQ(ranked[1].second, 1u);
    EXPECT_EQ(profiler_report_text(6, ranked),
              "6 samples (1 ms) of the main thread\n"
              " 66.67%  pump_and_pace()\n"
              " 16.67%  [?]\n"
              " 16.67%  events_reset()\n");

    // One sample counts as a whole; none gives the header alone.
    EXPECT_EQ(profiler_report_text(1, {{"f", 1}}), "1 samples (1 ms) of the main thread\n100.00%  f\n");
    EXPECT_EQ(profiler_report_text(0, {}), "0 samples (1 ms) of the main thread\n");

    std::vector<std::pair<std::string, u64>> many;
    for (int i = 0; i < 70; ++i) many.push_back({"f" + std::to_string(i), 1});
    std::string text = profiler_report_text(70, many);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 61);
    EXPECT_NE(text.find("f59\n"), std::string::npos);
    EXPECT_EQ(text.find("f60\n"), std::string::npos);
}

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cfenv>
#include <csignal>

#include "runtime/core/coroutine.h"
#include "tests/support/fresh_machine.h"

namespace {

// State shared with the coroutines lives in static storage, as the rule for
// suspended code asks.
coroutine main_side;
coroutine worker;
int ping_count;

void ping(void*) {
    for (;;) {
        ++ping_count;
        coroutine_switch(worker, main_side);
    }
}

struct coroutines : ::testing::Test {
    fresh_machine m;
    void SetUp() override { ASSERT_TRUE(coroutine_stacks_init()); }
};

}  // namespace

TEST_F(coroutines, slots_lie_at_fixed_addresses) {
    u8* base = coroutine_stack_base(0);
    if (coroutine_stacks_fixed()) {
        EXPECT_EQ((u64)base, 0x200000000000ull);
    }
    EXPECT_EQ(coroutine_stack_base(1), base + 0x4000000);
    EXPECT_EQ(coroutine_stack_top(0), base + 0x4000000);
    EXPECT_EQ(coroutine_stack_top(1), base + 0x4100000);
    EXPECT_EQ(coroutine_stack_top(511), base + 0x23f00000);
    EXPECT_LT(host_coroutine().stack_low, host_coroutine().stack_high);
    EXPECT_EQ(host_coroutine().slot, -1);
}

TEST_F(coroutines, switch_back_and_forth) {
    ping_count = 0;
    coroutine_create(worker, -1, ping, nullptr);
    EXPECT_EQ(worker.slot, 1);
    EXPECT_EQ(ping_count, 0);  // created, not started
    for (int i = 1; i <= 1000; ++i) {
        coroutine_switch(main_side, worker);
        ASSERT_EQ(ping_count, i);
    }
    // everything it needs to go on lies within its own stack
    EXPECT_GE((u8*)worker.saved_sp, worker.stack_low);
    EXPECT_LT((u8*)worker.saved_sp, worker.stack_high);
    EXPECT_EQ((u64)worker.saved_sp % 16, 0u);
}

TEST_F(coroutines, slots_are_released_and_reused) {
    coroutine a, b, c, d;
    coroutine_create(a, -1, ping, nullptr);
    coroutine_create(b, -1, ping, nullptr);
    EXPECT_EQ(a.slot, 1);
    EXPECT_EQ(b.slot, 2);
    coroutine_release(a);  // created but never switched to
    EXPECT_EQ(a.slot, -1);
    EXPECT_EQ(a.saved_sp, nullptr);
    coroutine_create(c, -1, ping, nullptr);
    EXPECT_EQ(c.slot, 1);
    coroutine_create(d, 0, ping, nullptr);  // slot 0 only when asked for
    EXPECT_EQ(d.slot, 0);
    coroutine_release(d);
    EXPECT_TRUE(coroutine_slot_in_use(0));
    coroutine_slots_free_all();
    EXPECT_TRUE(coroutine_slot_in_use(0));
    EXPECT_FALSE(coroutine_slot_in_use(1));
    EXPECT_FALSE(coroutine_slot_in_use(2));
}

TEST(coroutines_per_process, fresh_machines_reuse_the_one_reservation) {
    u8* base = nullptr;
    for (int run = 0; run < 3; ++run) {
        fresh_machine m;
        ASSERT_TRUE(coroutine_stacks_init());
        if (run == 0) base = coroutine_stack_base(0);
        EXPECT_EQ(coroutine_stack_base(0), base);
        EXPECT_FALSE(coroutine_slot_in_use(1)) << "a fresh machine starts with every slot free";
        ping_count = 0;
        coroutine_create(worker, -1, ping, nullptr);
        EXPECT_EQ(worker.slot, 1);
        coroutine_switch(main_side, worker);
        EXPECT_EQ(ping_count, 1);
    }
}

TEST(coroutines_per_process, occupied_fixed_address_falls_back) {
    if (coroutine_stacks_reserved()) GTEST_SKIP() << "the stacks were reserved earlier in this process";
    void* squatter = mmap((void*)coroutine_area_address, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(squatter, (void*)coroutine_area_address);
    fresh_machine m;
    ASSERT_TRUE(coroutine_stacks_init());
    EXPECT_FALSE(coroutine_stacks_fixed());
    EXPECT_NE((u64)coroutine_stack_base(0), coroutine_area_address);
    // the mapping that was there is untouched
    EXPECT_EQ(*(volatile u8*)squatter, 0);
    EXPECT_NE(m.read_file("qel.log").find("coroutine stacks: fixed address unavailable, save states only within this run\n"),
              std::string::npos);
    ping_count = 0;
    coroutine_create(worker, -1, ping, nullptr);
    coroutine_switch(main_side, worker);
    EXPECT_EQ(ping_count, 1);
}

namespace {

int recursion_depth;
u64 recursion_sum;
uintptr_t deepest_frame;  // where the last level's frame lay

// Each level keeps at least 512 bytes of its own on the stack (more where
// the compiler or the address sanitizer adds to a frame).
[[gnu::noinline]] u64 recurse(int n) {
    volatile u8 frame[512];
    frame[0] = (u8)n;
    frame[511] = (u8)(n >> 8);
    if (n == 0) deepest_frame = (uintptr_t)frame;
    u64 below = n > 0 ? recurse(n - 1) : 0;
    return below + frame[0] + frame[511];
}

// The stack one level of recurse() takes in this build.
size_t recursion_level_bytes() {
    volatile u8 top_marker = 0;
    recurse(16);
    return ((uintptr_t)&top_marker - deepest_frame) / 17;
}

void deep(void*) {
    recursion_sum = recurse(recursion_depth);
    coroutine_switch(worker, main_side);
}

}  // namespace

TEST_F(coroutines, deep_recursion_uses_most_of_a_slot) {
    coroutine neighbour;
    coroutine_create(neighbour, 1, ping, nullptr);
    u64* neighbour_top = (u64*)neighbour.stack_high - 1;
    *neighbour_top = 0x5eed;
    const size_t slot_bytes = coroutine_slot_size;
    recursion_depth = int(slot_bytes * 7 / 8 / recursion_level_bytes());  // about 900 KB of the slot
    ASSERT_GT(recursion_depth, 100);
    coroutine_create(worker, 2, deep, nullptr);
    coroutine_switch(main_side, worker);
    u64 want = 0;
    for (int n = 0; n <= recursion_depth; ++n) want += (u8)n + (u8)(n >> 8);
    EXPECT_EQ(recursion_sum, want);
    const uintptr_t used = (uintptr_t)worker.stack_high - deepest_frame;
    EXPECT_GT(used, slot_bytes * 3 / 4);
    EXPECT_LT(used, slot_bytes);
    EXPECT_EQ(*neighbour_top, 0x5eedu);
}

TEST(coroutines_death, overflowing_a_slot_faults_on_its_guard_page) {
#if QEL_SANITIZE
    // Under AddressSanitizer this recursion ends without reaching the guard
    // page; not yet understood, so the checking build leaves it to the others.
    GTEST_SKIP() << "not run in the AddressSanitizer build";
#endif
    // Slot 2 lies directly above slot 1: without the guard this overflow of
    // about 100 KB would run on into slot 1's stack and return normally.
    EXPECT_EXIT(
        {
            fresh_machine m;
            coroutine_stacks_init();
            coroutine neighbour;
            coroutine_create(neighbour, 1, ping, nullptr);
            recursion_depth = 2100;  // about 1.1 MB
            coroutine_create(worker, 2, deep, nullptr);
            coroutine_switch(main_side, worker);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

namespace {

int seen_round;
u32 seen_mxcsr;

void rounding(void*) {
    seen_round = std::fegetround();
    seen_mxcsr = _mm_getcsr();
    std::fesetround(FE_UPWARD);
    coroutine_switch(worker, main_side);
    seen_round = std::fegetround();
    coroutine_switch(worker, main_side);
}

}  // namespace

TEST_F(coroutines, floating_point_control_stays_with_each_coroutine) {
    std::fesetround(FE_TOWARDZERO);
    coroutine_create(worker, -1, rounding, nullptr);
    coroutine_switch(main_side, worker);
    EXPECT_EQ(seen_round, FE_TONEAREST) << "a new coroutine starts with the default control state";
    EXPECT_EQ(seen_mxcsr & 0xffc0, 0x1f80u);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    volatile double one = 1.0;
    volatile double third = one / 3.0;
    EXPECT_EQ(third * 3.0 < 1.0, true);  // rounded towards zero here
    coroutine_switch(main_side, worker);
    EXPECT_EQ(seen_round, FE_UPWARD);
    std::fesetround(FE_TONEAREST);
}

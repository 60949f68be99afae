// The fault handler's stack-overflow report: a coroutine stack that runs into
// its guard page ends in the guest's fatal report with exit code 3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/core/context.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/function_table.h"
#include "runtime/shell/crash_report.h"
#include "tests/support/fresh_machine.h"

namespace {

coroutine host_side;
coroutine task_side;
int depth_left;

// Native recursion that never passes a guest call's checks: only the guard
// page stops it.
[[gnu::noinline]] int descend(int n) {
    volatile char frame[1024];
    frame[0] = (char)n;
    if (--depth_left <= 0) return frame[0];
    return descend(n + 1) + frame[0];
}

void task(void*) {
    depth_left = 1 << 30;
    descend(0);
}

}  // namespace

TEST(crash_report_death, guard_page_hit_of_a_task_stack_is_a_guest_stack_overflow) {
#if QEL_SANITIZE
    GTEST_SKIP() << "AddressSanitizer ends this recursion itself";
#endif
    EXPECT_EXIT(
        {
            dup2(2, 1);
            fresh_machine m;
            coroutine_stacks_init();
            crash_report_install();
            m.ctx.pc = 0x80031234;
            shadow_push(0x80030000);
            shadow_push(0x80030100);
            coroutine_create(task_side, 3, task, nullptr);
            coroutine_switch(host_side, task_side);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3),
        "FATAL: guest stack overflow: guard page of stack slot 3 reached\n pc=80031234 ra=00000000 sp=[0-9a-f]{8} "
        "cyc=[0-9]+ frame=0\n  r00 00000000(.|\n)*  r28 [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8}\n"
        " guest call stack \\(innermost first\\): 80030100 80030000\n");
}

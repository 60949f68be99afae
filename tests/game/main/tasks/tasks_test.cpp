#include <gtest/gtest.h>

#include "game/main/tasks/tasks.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/fibre.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

// Game-style tasks compiled for the console and run in the interpreter: they
// reach the task functions by guest address and keep their locals in saved
// registers and on the guest stack across yields (tests/guest/tasks.c).
TEST(tasks, interpreted_tasks_yield_resume_nest_and_exit) {
    fresh_machine m;
    ASSERT_TRUE(coroutine_stacks_init());
    const std::vector<u32> want = {
        0x105, 0x21, 0x600,                        // started; owner's bit kept; globals restored
        0x10b, 0x700, 0x701,                       // resumed from deeper stacks
        0x117, 0x700, 0x701, 0x702, 0x703,
        0x12f, 0x700, 0x26,                        // ended
        0x11,                                      // suspended: not resumed
        0x207, 0x300, 0x217, 0x6, 0x301, 0x6,      // a task inside a task
        0x509, 0x40a, 0x41a, 0x6,                  // task_exit continues as exit_target(10)
        0x601,
    };
    EXPECT_EQ(guest_program_run(m.ctx, "tasks"), want);
    EXPECT_EQ(fibres_alive(), 1);
    EXPECT_EQ(fibre_current(), 0);
    EXPECT_EQ(shadow_depth, 0u);
    EXPECT_NE(m.read_file("qel.log").find("restarted as"), std::string::npos);
}

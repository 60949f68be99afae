#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/scheduler_frame.h"
#include "game/records/task_record.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/fibre.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"
#include "tests/support/guest_stub.h"

// Game-style tasks compiled for the console and run in the interpreter: they
// reach the task functions by guest address and keep their locals in saved
// registers and on the guest stack across yields (tests/guest/tasks.c).
TEST(tasks, interpreted_tasks_yield_resume_nest_and_exit) {
    fresh_machine m;
    ASSERT_TRUE(coroutine_stacks_init());
    stub_at<heap_free>(0);  // yield buffers come from the stand-ins' own allocator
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
    EXPECT_EQ(guest_program_run(m.ctx, "tasks", game_bodies::native), want);
    EXPECT_EQ(fibres_alive(), 1);
    EXPECT_EQ(fibre_current(), 0);
    EXPECT_EQ(shadow_depth, 0u);
    EXPECT_NE(m.read_file("qel.log").find("restarted as"), std::string::npos);
}

namespace {
constexpr u32 record = 0x80180000, exit_target_calls = 0x80180100;
}

GUEST_DECLARE(0x800e3100, yielding_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e3100, yielding_task, (u32) -> void) {
    guest_frame f(ctx, 40);  // 40 bytes of the task's stack to save
    for (;;) call<task_yield>(ctx);
}
GUEST_DECLARE(0x800e3110, task_exit_target, (u32 arg) -> void);
GUEST_FUNCTION(0x800e3110, task_exit_target, (u32 arg) -> void) {
    guest_write32(ctx, exit_target_calls, guest_read32(ctx, exit_target_calls) + arg);
}
GUEST_DECLARE(0x800e3120, exiting_after_one_yield, (u32 arg) -> void);
GUEST_FUNCTION(0x800e3120, exiting_after_one_yield, (u32) -> void) {
    call<task_yield>(ctx);
    call<task_exit>(ctx, task_exit_target::address, 5);
}

// The reset gives the saved stack back and marks the task idle, and ended with
// a non-zero mode; record 0 means the current task; bits 0x8, 0x10 and the
// owner's stay.
TEST(tasks, reset_frees_the_saved_stack_and_marks_the_task) {
    struct case_ {
        u32 a0, mode, flags;
        s16 capacity;
        u32 buffer;
        u32 want_flags;
        bool freed;
    };
    const case_ cases[] = {
        {record, 0, 0x19, 40, 0x80181000, 0x1c, true},
        {record, 1, 0x41, 40, 0x80181000, 0x46, true},
        {0, 1, 0x1, 40, 0x80181000, 0x6, true},
        {record, 0, 0x1, 0, 0x80181000, 0x4, false},
        {record, 0, 0x1, 40, 0, 0x4, false},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        auto& freed = stub_at<heap_free>(0);
        current_task.set(m.ctx, record);
        task_record t{m.ctx, record};
        t.set_flags(c.flags);
        t.set_capacity(c.capacity);
        t.set_saved_size(24);
        t.set_saved_stack(c.buffer);
        call<task_reset>(m.ctx, c.a0, c.mode);
        EXPECT_EQ(t.flags(), c.want_flags) << c.flags;
        EXPECT_EQ(t.capacity() | t.saved_size() | t.saved_stack(), 0u) << c.flags;
        ASSERT_EQ(freed.calls.size(), c.freed ? 1u : 0u) << c.flags;
        if (c.freed) {
            EXPECT_EQ(freed.calls[0].a[0], 0x80181000u);
        }
    }
}

// Native tasks that yield, resume, exit and are reset: every fibre they took
// is given back, and a reset task is not resumed again.
TEST(tasks, yield_resume_exit_and_reset_give_every_fibre_back) {
    fresh_machine m;
    ASSERT_TRUE(coroutine_stacks_init());
    ASSERT_TRUE(guest_program_load(m.ctx, "task_stand_ins", game_bodies::native));
    call_guest_native(m.ctx, m.ctx.pc);
    auto& freed = stub_at<heap_free>(0);
    m.ctx.sp() = 0x801f0000;
    const int start = fibres_alive();

    call<task_create>(m.ctx, record, yielding_task::address, 0);
    call<task_resume>(m.ctx, record);
    EXPECT_EQ((task_record{m.ctx, record}).flags(), task_active);
    EXPECT_EQ(fibres_alive(), start + 1);
    const u32 buffer = (task_record{m.ctx, record}).saved_stack();
    EXPECT_EQ((task_record{m.ctx, record}).capacity(), 40);
    call<task_reset>(m.ctx, record, 0);
    EXPECT_EQ((task_record{m.ctx, record}).flags(), task_idle);
    EXPECT_EQ(fibres_alive(), start);
    ASSERT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(freed.calls[0].a[0], buffer);
    call<task_resume>(m.ctx, record);  // idle: nothing runs
    EXPECT_EQ(fibres_alive(), start);

    const u32 other = record + 0x40;
    call<task_create>(m.ctx, other, exiting_after_one_yield::address, 0);
    EXPECT_EQ(fibres_alive(), start + 1);
    call<task_resume>(m.ctx, other);
    EXPECT_EQ(guest_read32(m.ctx, exit_target_calls), 5u);
    EXPECT_EQ((task_record{m.ctx, other}).flags(), task_idle | task_ended);
    EXPECT_EQ(fibres_alive(), start);
    EXPECT_EQ(m.ctx.sp(), 0x801f0000u);
    EXPECT_EQ(fibre_current(), 0);
}

/*
 * Runs guest tasks as native fibres and checks that control, registers, guest stack and task
 * records come out right when a task is created, yields, resumes, exits, is reset or passes
 * through a save state. Small guest tasks write numbers to a trace, which the tests compare with
 * the expected interleaving; 0xbad marks a broken condition. task_create runs the new task at once
 * and returns when it yields or ends, and task_resume runs it on to its next yield or end. The
 * record in guest RAM and the fibre table in native memory describe the same task and must agree.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/scheduler_frame.h"
#include "game/records/task_record.h"
#include "game/kernel/address_map.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibre.h"
#include "tests/game/main/guest_trace.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"
#include "tests/support/guest_stub.h"

namespace {

constexpr u32 record_a = 0x80120000;
constexpr u32 record_b = 0x80120040;
constexpr u32 record_c = 0x80120080;
constexpr u32 caller_sp = 0x801f0000;
// Marker values for the task and scheduler frame in force before a test starts. They have no
// record behind them; the tests just expect to find them again once control is back with the
// caller.
constexpr u32 previous_task = 0x80001234;
constexpr u32 previous_frame = 0x80005678;

}  // namespace

// Notes arg*16 + i around three yields, with a local on its guest stack and
// the starter's saved registers clobbered each time.
namespace {
// The 24-byte size matters outside this struct: it is the amount of guest stack a yield has to
// save, and a test compares the record's saved size with it.
struct counting_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, local, 16);
    using guest_record::guest_record;
};
}  // namespace

GUEST_DECLARE(0x800e2000, counting_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2000, counting_task, (u32 arg) -> void) {
    guest_frame_of<counting_frame> frame(ctx);
    frame->set_local(arg ^ 0x5a5a);
    for (u32 i = 0; i < 3; ++i) {
        guest_trace_note(ctx, arg * 16 + i);
        // Overwrites the registers a callee has to preserve. If a switch failed to give the
        // starter its own values back, expect_caller_state would find these instead.
        for (int r = 0; r < 8; ++r) ctx.r[reg_s0 + r] = 0xdead0000 + r;
        ctx.r[reg_fp] = 0xdeadf00d;
        call<task_yield>(ctx);
        // The guest stack is copied away at a yield and put back at the resume, possibly at
        // another address. The local must still hold its value afterwards, read through the same
        // frame object.
        if (frame->local() != (arg ^ 0x5a5a)) guest_trace_note(ctx, 0xbad);
    }
    guest_trace_note(ctx, arg * 16 + 3);
}

// Yields once, then returns.
GUEST_DECLARE(0x800e2010, yield_once_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2010, yield_once_task, (u32 arg) -> void) {
    guest_trace_note(ctx, 0x200 + arg);
    call<task_yield>(ctx);
    guest_trace_note(ctx, 0x210 + arg);
}

// Starts yield_once_task on record_b, then yields and resumes it.
GUEST_DECLARE(0x800e2020, outer_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2020, outer_task, (u32 arg) -> void) {
    call<task_create>(ctx, record_b, yield_once_task::address, arg + 1);
    // Control comes back here when the inner task yields, not when it ends. By then the outer task
    // has to be the current one again.
    guest_trace_note(ctx, current_task(ctx) == record_a ? 0x300 : 0xbad);
    // Notes 3: the main fibre, this task and the parked inner one.
    guest_trace_note(ctx, fibres_alive());
    call<task_yield>(ctx);
    call<task_resume>(ctx, record_b);
    guest_trace_note(ctx, task_record{ctx, record_b}.flags());
    guest_trace_note(ctx, current_task(ctx) == record_a ? 0x301 : 0xbad);
}

GUEST_DECLARE(0x800e2030, exiting_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2030, exiting_task, (u32 arg) -> void) {
    guest_trace_note(ctx, 0x500 + arg);
    call<task_exit>(ctx, yield_once_task::address, arg + 1);
    // task_exit does not come back to its caller, so this note must not appear in the trace.
    guest_trace_note(ctx, 0xbad);
}

GUEST_DECLARE(0x800e2040, returning_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2040, returning_task, (u32 arg) -> void) { guest_trace_note(ctx, 0x600 + arg); }

// Resets its own record while it runs, then yields.
GUEST_DECLARE(0x800e2050, self_reset_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2050, self_reset_task, (u32) -> void) {
    call<task_reset>(ctx, record_a, 0);
    // The fibre being reset is the one running this code. Its stack has to stay until control
    // leaves it, so it must still be found under the record.
    guest_trace_note(ctx, fibre_for_key(record_a) > 0 ? 0x700 : 0xbad);
    call<task_yield>(ctx);
}

namespace {

// A fresh machine with the stacks reserved and the game's task_reset and
// task_yield code (stand-ins) in guest RAM.
struct fibres : ::testing::Test {
    fresh_machine m;
    guest_context& ctx = m.ctx;

    void SetUp() override {
        ASSERT_TRUE(coroutine_stacks_init());
        ASSERT_TRUE(guest_program_load(ctx, "task_stand_ins", game_bodies::native));
        call_guest_native(ctx, ctx.pc);
        // The game's heap_free, for the yield buffers of the stand-ins' bump
        // allocator: counted where the stand-ins count frees.
        stub_at<heap_free>([](guest_context& c) { guest_write32(c, 0x80170004, guest_read32(c, 0x80170004) + 1); });
        // The markers and caller registers are set last, because running the loaded program above
        // may change registers and globals.
        guest_write32(ctx, current_task.address, previous_task);
        guest_write32(ctx, task_scheduler_sp.address, previous_frame);
        for (int r = 0; r < 8; ++r) ctx.r[reg_s0 + r] = 0x5000 + r;
        ctx.r[reg_fp] = 0x5f5f;
        ctx.sp() = caller_sp;
    }

    task_record task(u32 address) { return task_record{ctx, address}; }

    // The caller of task_create / task_resume gets its own registers back.
    void expect_caller_state() {
        // Also checks that control is back on the main fibre (0) and that no shadow call frames
        // are left over from the tasks.
        for (int r = 0; r < 8; ++r) EXPECT_EQ(ctx.r[reg_s0 + r], 0x5000u + r);
        EXPECT_EQ(ctx.r[reg_fp], 0x5f5fu);
        EXPECT_EQ(ctx.sp(), caller_sp);
        EXPECT_EQ(current_task(ctx), previous_task);
        EXPECT_EQ(task_scheduler_sp(ctx), previous_frame);
        EXPECT_EQ(shadow_depth, 0u);
        EXPECT_EQ(fibre_current(), 0);
    }
};

}  // namespace

TEST_F(fibres, a_task_yields_resumes_and_ends) {
    task(record_a).set_flags(0x20);  // an owner's bit
    call<task_create>(ctx, record_a, counting_task::address, 1);
    EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x10}));
    expect_caller_state();
    // Bit 0 is the active flag, and the owner's 0x20 is still there: starting a task changes its
    // own bits and leaves others alone.
    EXPECT_EQ(task(record_a).flags(), 0x21u);
    EXPECT_EQ(task(record_a).saved_size(), 24u);  // its 24-byte frame: F - S
    EXPECT_EQ(task(record_a).capacity(), 24);
    EXPECT_EQ(task(record_a).saved_s(0), 0xdead0000u);
    EXPECT_EQ(task(record_a).saved_fp(), 0xdeadf00du);
    EXPECT_EQ(fibres_alive(), 2);
    const int f = fibre_for_key(record_a);
    // Slot 0 belongs to the main fibre, so the first task gets slot 1.
    ASSERT_EQ(f, 1);
    EXPECT_EQ(fibre_at(f).state, (u32)fibre_yielded);

    // resumed from other stack depths: the task's guest stack follows its frame
    for (u32 depth : {0x801e0000u, 0x801f0000u, 0x801d0000u}) {
        // Three resumes match the three yields, so the last one runs the task to its end. Each
        // returns with the stack pointer it was called with, however deep the caller was.
        ctx.sp() = depth;
        call<task_resume>(ctx, record_a);
        EXPECT_EQ(ctx.sp(), depth);
        ctx.sp() = caller_sp;
    }
    EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x10, 0x11, 0x12, 0x13}));
    expect_caller_state();
    EXPECT_EQ(task(record_a).flags(), 0x26u);  // idle and ended, the owner's bit kept
    EXPECT_EQ(task(record_a).saved_stack(), 0u);
    EXPECT_EQ(fibres_alive(), 1);
    EXPECT_EQ(fibre_for_key(record_a), -1);
    EXPECT_FALSE(coroutine_slot_in_use(1));
    EXPECT_EQ(guest_read32(ctx, 0x80170004), 1u) << "the saved-stack buffer is freed once";
}

TEST_F(fibres, a_task_that_returns_at_once_ends_inside_task_create) {
    call<task_create>(ctx, record_a, returning_task::address, 3);
    EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x603}));
    expect_caller_state();
    // 6 is idle and ended together. The task did not yield, so task_create returned with its fibre
    // already gone.
    EXPECT_EQ(task(record_a).flags(), 0x6u);
    EXPECT_EQ(fibres_alive(), 1);
    // a resume of the ended task does nothing
    call<task_resume>(ctx, record_a);
    EXPECT_EQ(guest_trace(ctx).size(), 1u);
}

TEST_F(fibres, nested_tasks_return_to_the_task_that_started_them) {
    call<task_create>(ctx, record_a, outer_task::address, 4);
    expect_caller_state();
    EXPECT_EQ(fibres_alive(), 3);
    // The parent link tells the inner fibre where to hand control back. Without it a yield of the
    // inner task would have no way to its starter.
    EXPECT_EQ(fibre_at(fibre_for_key(record_b)).parent, fibre_for_key(record_a));
    call<task_resume>(ctx, record_a);
    expect_caller_state();
    // The inner task gets 4 + 1 = 5. It notes 0x205 and yields, the outer notes 0x300 and 3 fibres
    // and yields to the test. After the resume the inner ends with 0x215, leaving flags 6, and the
    // outer closes with 0x301.
    EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x205, 0x300, 3, 0x215, 0x6, 0x301}));
    EXPECT_EQ(task(record_a).flags(), 0x6u);
    EXPECT_EQ(fibres_alive(), 1);
}

TEST_F(fibres, task_exit_restarts_the_task_on_a_fresh_stack) {
    // Seven rounds are more than the five restarts that get logged, so the limit itself is tested.
    for (u32 round = 0; round < 7; ++round) {
        guest_trace_clear(ctx);
        call<task_create>(ctx, record_a, exiting_task::address, 0x40);
        expect_caller_state();
        // The restart happens inside task_create: the first task notes 0x540, exits into the
        // second with 0x40 + 1 = 0x41, and that one notes 0x241 and yields. The record is the
        // same, but its fibre already carries the new entry.
        EXPECT_EQ(fibre_at(fibre_for_key(record_a)).entry, yield_once_task::address);
        call<task_resume>(ctx, record_a);
        expect_caller_state();
        EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x540, 0x241, 0x251})) << "round " << round;
        EXPECT_EQ(task(record_a).flags(), 0x6u);
        EXPECT_EQ(fibres_alive(), 1);
    }
    std::string log = m.read_file("qel.log");
    char line[80];
    std::snprintf(line, sizeof line, "fibre %08x restarted as %08x(%08x)\n", record_a, yield_once_task::address, 0x41);
    size_t count = 0;
    // Searching on from at + 1 counts each occurrence of the line once.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 5u) << "only the first five restarts of a run are logged";
}

TEST_F(fibres, starting_a_parked_task_again_replaces_its_fibre) {
    call<task_create>(ctx, record_a, counting_task::address, 1);
    call<task_create>(ctx, record_c, counting_task::address, 3);
    EXPECT_EQ(fibre_for_key(record_a), 1);
    // The parked task with argument 1 is dropped without running on, so 0x11 is missing from the
    // trace below. The new start takes over its record and its slot and begins at 0x20.
    call<task_create>(ctx, record_a, counting_task::address, 2);
    EXPECT_EQ(fibres_alive(), 3);
    EXPECT_EQ(fibre_for_key(record_a), 1) << "the released slot is taken again";
    EXPECT_EQ(fibre_for_key(record_c), 2);
    call<task_resume>(ctx, record_a);
    call<task_resume>(ctx, record_c);
    EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x10, 0x30, 0x20, 0x21, 0x31}));
    expect_caller_state();
}

TEST_F(fibres, resume_does_nothing_unless_active_with_a_fibre) {
    call<task_create>(ctx, record_a, counting_task::address, 1);
    // Active alone is not enough to run: the suspended bit makes the resume return before it
    // touches the scheduler frame.
    task(record_a).set_flags(task_active | task_suspended);
    call<task_resume>(ctx, record_a);
    EXPECT_EQ(guest_trace(ctx).size(), 1u);
    EXPECT_EQ(task_scheduler_sp(ctx), previous_frame) << "not even a frame is pushed";

    // The record claims to be active, but no fibre was created for it. The resume logs this and
    // returns, since there is no native stack to continue on.
    task(record_c).set_flags(task_active);
    call<task_resume>(ctx, record_c);
    EXPECT_EQ(guest_trace(ctx).size(), 1u);
    char line[96];
    std::snprintf(line, sizeof line, "fibre %08x resumed without a native context (flags %04x) - ignored\n", record_c, 1);
    EXPECT_NE(m.read_file("qel.log").find(line), std::string::npos);
}

TEST_F(fibres, reset_releases_the_fibre_of_an_abandoned_task) {
    // Far more tasks than stack slots, each abandoned while parked.
    for (u32 i = 0; i < 1200; ++i) {
        const u32 record = 0x80100000 + 64 * i;
        call<task_create>(ctx, record, counting_task::address, 1);
        ASSERT_EQ(fibres_alive(), 2);
        call<task_reset>(ctx, record, 0);
        ASSERT_EQ(fibres_alive(), 1);
        ASSERT_EQ(task(record).flags(), task_idle);
        ASSERT_EQ(fibre_for_key(record), -1);
    }
    expect_caller_state();
    // a task resetting its own record keeps the stack it runs on
    call<task_create>(ctx, record_a, self_reset_task::address, 0);
    EXPECT_EQ(guest_trace(ctx).back(), 0x700u);
    EXPECT_EQ(fibres_alive(), 2);
    // reset through the current task (a0 = 0) from outside: released now
    guest_write32(ctx, current_task.address, record_a);
    call<task_reset>(ctx, 0, 1);
    EXPECT_EQ(fibres_alive(), 1);
    // The second argument picks the flags left behind: 1 gives idle and ended, where the resets
    // with 0 above left idle alone.
    EXPECT_EQ(task(record_a).flags(), 0x6u);
}

namespace {

// Guest calls that must end in the fatal report.
GUEST_DECLARE(0x800e2060, restart_self_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2060, restart_self_task, (u32) -> void) { call<task_create>(ctx, record_a, returning_task::address, 0); }

GUEST_DECLARE(0x800e2070, resume_self_task, (u32 arg) -> void);
GUEST_FUNCTION(0x800e2070, resume_self_task, (u32) -> void) { call<task_resume>(ctx, record_a); }

// An outer task whose inner task restarts the outer one.
GUEST_DECLARE(0x800e2080, restart_parent_task, (u32 arg) -> void);
// The outer task is not the current fibre when its restart comes, but it is still waiting further
// up the chain of starters. Replacing it would pull the stack away from under a task that has to
// be returned to.
GUEST_FUNCTION(0x800e2080, restart_parent_task, (u32) -> void) { call<task_create>(ctx, record_b, restart_self_task::address, 0); }

// googletest matches the exit message against stderr, so stdout is pointed there to have the
// report seen wherever it is printed.
struct report_on_stderr {
    report_on_stderr() { dup2(2, 1); }
};

}  // namespace

using fibres_death = fibres;

TEST_F(fibres_death, misuse_ends_in_the_fatal_report) {
    struct misuse {
        void (*run)(guest_context&);
        const char* report;
    };
    const misuse cases[] = {
        {[](guest_context& c) { call<task_yield>(c); }, "FATAL: fibre yield outside a fibre"},
        {[](guest_context& c) { call<task_exit>(c, returning_task::address, 0); }, "FATAL: fibre exit-call outside a fibre"},
        {[](guest_context& c) { call<task_create>(c, record_a, restart_self_task::address, 0); },
         "FATAL: task 80120000 started again while its fibre runs"},
        {[](guest_context& c) { call<task_create>(c, record_a, restart_parent_task::address, 0); },
         "FATAL: task 80120000 started again while its fibre runs"},
        {[](guest_context& c) { call<task_create>(c, record_a, resume_self_task::address, 0); },
         "FATAL: fibre 80120000 resumed while it runs"},
        {[](guest_context& c) {
             // The main fibre holds one of the 512 slots, so 511 tasks fit and the last start of
             // this loop finds none free.
             for (u32 i = 0; i < 512; ++i) call<task_create>(c, 0x80100000 + 64 * i, counting_task::address, 1);
         },
         "FATAL: too many fibres"},
    };
    for (const misuse& c : cases) {
        // The statement runs in a child process, so fibres left half-switched by one case do not
        // reach the next one. The report ends the process with exit code 3.
        EXPECT_EXIT(
            {
                report_on_stderr r;
                c.run(ctx);
            },
            ::testing::ExitedWithCode(3), c.report);
    }
}

TEST_F(fibres_death, a_task_resumed_in_a_bad_state_is_fatal) {
    call<task_create>(ctx, record_a, counting_task::address, 1);
    EXPECT_EXIT(
        {
            report_on_stderr r;
            fibre_at(fibre_for_key(record_a)).state = 7;
            task_fibre_returned(ctx, fibre_at(fibre_for_key(record_a)));
        },
        ::testing::ExitedWithCode(3), "FATAL: fibre 80120000 switched back in state 7");
}

// A save state taken at the guest's safe point holds the parked tasks' native
// stacks: loading it after the tasks have run to their end (and their slots
// have been reused) continues each one where it had yielded.
namespace {

enum host_request { request_none, request_save, request_load, request_done };
// The guest side sets the request before it switches, and the host loop reads it when control
// arrives. These variables are globals because a load puts the coroutine stacks back to their
// saved contents, while globals keep their values.
host_request request;
int loads_done;

// What the fibre section is not used for: guest RAM, CPU registers and shadow stack depth. They
// must be put back together with the fibres, or the native stacks would continue over guest memory
// from another moment.
struct snapshot {
    std::vector<u8> ram;
    guest_context cpu;
    u32 depth;
};
snapshot saved;
FILE* state_file;

// Returns when the host switches back to the guest. For the save point that happens twice: once
// after saving and once more after the load has brought this stack back.
void safe_point(host_request r) {
    request = r;
    coroutine_switch(guest_main_coroutine(), host_coroutine());
}

u32 saved_task(u32 k) { return 0x80130000 + 64 * k; }
u32 later_task(u32 k) { return 0x80138000 + 64 * k; }

void round_trip_guest(void*) {
    guest_context& ctx = guest_cpu;
    for (u32 k = 0; k < 3; ++k) call<task_create>(ctx, saved_task(k), counting_task::address, k + 1);
    safe_point(request_save);
    for (int pass = 0; pass < 3; ++pass)
        for (u32 k = 0; k < 3; ++k) call<task_resume>(ctx, saved_task(k));
    // On the second pass through here, after the load, loads_done is 1, so the function goes
    // straight on to request_done instead of asking for another load.
    if (loads_done == 0) {
        // other tasks take the freed slots and write over their stacks
        for (u32 k = 0; k < 3; ++k) call<task_create>(ctx, later_task(k), counting_task::address, 7);
        safe_point(request_load);
    }
    safe_point(request_done);
}

}  // namespace

TEST_F(fibres, a_state_round_trip_continues_parked_tasks) {
    request = request_none;
    loads_done = 0;
    state_file = std::tmpfile();
    ASSERT_NE(state_file, nullptr);
    // The guest side runs in slot 0, the main fibre's slot, so its stack is part of the saved
    // section as well.
    coroutine_create(guest_main_coroutine(), 0, round_trip_guest, nullptr);
    for (;;) {
        coroutine_switch(host_coroutine(), guest_main_coroutine());
        if (request == request_save) {
            // The second field picks the direction, 0 to write and 1 to read, and the third is the
            // ok flag that starts out set. The same fibre_save_state serves both ways.
            state_stream out{state_file, 0, 1};
            fibre_save_state(out);
            ASSERT_TRUE(out.ok);
            saved = {std::vector<u8>(guest_ram, guest_ram + guest_ram_size), ctx, shadow_depth};
        } else if (request == request_load) {
            EXPECT_EQ(fibres_alive(), 4);
            // The later tasks took over the slots of the ended ones. This makes the load replace
            // stacks in use instead of finding the old contents still lying there.
            EXPECT_EQ(fibre_for_key(later_task(0)), 1);
            std::rewind(state_file);
            state_stream in{state_file, 1, 1};
            fibre_save_state(in);
            ASSERT_TRUE(in.ok);
            std::memcpy(guest_ram, saved.ram.data(), guest_ram_size);
            ctx = saved.cpu;
            shadow_depth = saved.depth;
            ++loads_done;
            EXPECT_EQ(fibres_alive(), 4);
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(fibre_for_key(saved_task(k)), (int)k + 1);
            EXPECT_EQ(fibre_for_key(later_task(0)), -1);
        } else {
            break;
        }
        // Cleared before control goes back, so a guest that returned without a new request would
        // leave the loop by the break and fail the check for request_done.
        request = request_none;
    }
    std::fclose(state_file);
    EXPECT_EQ(request, request_done);
    EXPECT_EQ(loads_done, 1);
    // The notes live in guest RAM, so the load takes them back too. The first run after the save
    // point and the later tasks' 0x70 notes are gone, and each step shows up once.
    EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0x12, 0x22, 0x32, 0x13, 0x23, 0x33}));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(task(saved_task(k)).flags(), 0x6u);
    EXPECT_EQ(fibres_alive(), 1);
}

// Loading from a damaged FIBR section: every index and size is checked, and a
// parent outside the table means none.
namespace {

u32 parked_task() { return 0x80134000; }

// Parks one task that has noted 0x50, lets the host save, then runs the task to its end. After a
// load it starts again from the save point, so the host can repeat the second half.
void parked_guest(void*) {
    guest_context& ctx = guest_cpu;
    call<task_create>(ctx, parked_task(), counting_task::address, 5);
    safe_point(request_save);
    for (int pass = 0; pass < 3; ++pass) call<task_resume>(ctx, parked_task());
    safe_point(request_done);
}

// Clears the request first, so a result other than request_none was set by the guest during this
// run.
host_request run_guest() {
    request = request_none;
    coroutine_switch(host_coroutine(), guest_main_coroutine());
    return request;
}

// The section as bytes, and where its fields lie.
struct fibr_image {
    // The layout is a 12-byte head with tag, current slot and count, then one entry per fibre. An
    // entry has 16432 fixed bytes followed by the used part of its stack, so entries differ in
    // length and the next one has to be worked out from the size.
    std::vector<u8> bytes;
    size_t second;  // start of the second fibre's entry (the parked task)

    static constexpr size_t current_slot = 4, count = 8, first = 12;
    // offsets inside an entry
    static constexpr size_t index = 0, state = 20, parent = 24, sp = 16416, used = 16424, stack = 16432;

    // Copies bytes because a field's offset depends on the length of the stacks before it and need
    // not be aligned for T.
    template <class T>
    void put(size_t at, T value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
    template <class T>
    T get(size_t at) const {
        T value;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return value;
    }
};

bool load_image(const std::vector<u8>& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    state_stream in{f, 1, 1};
    fibre_save_state(in);
    std::fclose(f);
    return in.ok;
}

}  // namespace

TEST_F(fibres, damaged_states_are_refused_and_stray_parents_mean_none) {
    coroutine_create(guest_main_coroutine(), 0, parked_guest, nullptr);
    ASSERT_EQ(run_guest(), request_save);
    FILE* f = std::tmpfile();
    state_stream out{f, 0, 1};
    fibre_save_state(out);
    ASSERT_TRUE(out.ok);
    fibr_image image;
    // The position after writing is the length of the section, so it is taken before the rewind.
    image.bytes.resize(std::ftell(f));
    std::rewind(f);
    ASSERT_EQ(std::fread(image.bytes.data(), 1, image.bytes.size(), f), image.bytes.size());
    std::fclose(f);
    // Skips the main fibre's entry: head, fixed part, then as many stack bytes as its used field
    // says. The two checks below confirm that this lands on the parked task in slot 1.
    image.second = fibr_image::first + fibr_image::stack + image.get<u64>(fibr_image::first + fibr_image::used);
    ASSERT_EQ(image.get<s32>(image.second + fibr_image::index), 1);
    ASSERT_EQ(image.get<u32>(image.second + fibr_image::state), (u32)fibre_yielded);
    const std::vector<u8> ram(guest_ram, guest_ram + guest_ram_size);
    const guest_context cpu = ctx;
    const u32 depth = shadow_depth;

    struct damage {
        const char* what;
        void (*apply)(fibr_image&);
    };
    const damage refused[] = {
        {"current slot past the table", [](fibr_image& i) { i.put<s32>(fibr_image::current_slot, 512); }},
        {"negative current slot", [](fibr_image& i) { i.put<s32>(fibr_image::current_slot, -1); }},
        {"more fibres than the table", [](fibr_image& i) { i.put<u32>(fibr_image::count, 513); }},
        {"index past the table", [](fibr_image& i) { i.put<s32>(i.second + fibr_image::index, 512); }},
        {"negative index", [](fibr_image& i) { i.put<s32>(i.second + fibr_image::index, -1); }},
        {"the same fibre twice", [](fibr_image& i) { i.put<s32>(i.second + fibr_image::index, 0); }},
        {"stack reaching into the guard page",
         [](fibr_image& i) {
             // The size alone would fit the slot, and sp moves with it so that the stack still
             // ends at the slot top. What is left to refuse is the lowest page, which is the
             // guard.
             i.put<u64>(i.second + fibr_image::used, coroutine_slot_size);
             i.put<u64>(i.second + fibr_image::sp, (u64)coroutine_stack_base(1));
         }},
        {"stack larger than the slot", [](fibr_image& i) { i.put<u64>(i.second + fibr_image::used, ~0ull); }},
        {"stack not ending at the slot top",
         [](fibr_image& i) { i.put<u64>(i.second + fibr_image::sp, i.get<u64>(i.second + fibr_image::sp) + 16); }},
        {"cut short", [](fibr_image& i) { i.bytes.resize(i.bytes.size() - 1); }},
        {"wrong tag", [](fibr_image& i) { i.bytes[0] = 'X'; }},
    };
    for (const damage& d : refused) {
        // Works on a copy, so each case carries one kind of damage and a refusal can be traced to
        // it.
        fibr_image copy = image;
        d.apply(copy);
        EXPECT_FALSE(load_image(copy.bytes)) << d.what;
    }

    // -1 and -5 lie below the table, 512 and 600 above its last slot 511. The load accepts them
    // but must turn them into -1, so they are not used as an index later.
    for (s32 parent : {-1, -5, 512, 600}) {
        fibr_image copy = image;
        copy.put<s32>(copy.second + fibr_image::parent, parent);
        ASSERT_TRUE(load_image(copy.bytes)) << parent;
        EXPECT_EQ(fibre_at(1).parent, -1) << parent;
        // The pass before ran the task to its end and changed RAM, registers and shadow depth, so
        // these go back to the save point before the guest is switched in again.
        std::memcpy(guest_ram, ram.data(), guest_ram_size);
        ctx = cpu;
        shadow_depth = depth;
        guest_trace_clear(ctx);
        // the guest goes on from the save point and runs the task to its end
        EXPECT_EQ(run_guest(), request_done) << parent;
        // 0x50 was noted before the save point and cleared from the trace, so just the three notes
        // that follow the load remain.
        EXPECT_EQ(guest_trace(ctx), (std::vector<u32>{0x51, 0x52, 0x53})) << parent;
        EXPECT_EQ(fibres_alive(), 1);
    }
}

// The task library's addresses are given for the European build too; this
// build names the US ones directly, so both must agree.
TEST(fibre_addresses, european_addresses_translate_to_the_ones_used) {
    fresh_machine m;
    const std::pair<u32, u32> pairs[] = {
        {0x800cb670, task_scheduler_sp.address}, {0x800ef4c4, current_task.address},
        {0x800358e8, task_reset::address},        {0x800359d4, task_create_reset_return},
        {0x80035a04, task_entry_return},         {0x80035ad0, task_resume_return},
        {0x80035b08, task_finish::address},     {0x80035970, task_create::address},
        {0x80035a0c, task_resume::address},      {0x80035b64, task_yield::address},
        {0x80035ae0, task_exit::address},
    };
    // The list mixes globals, function entries and return addresses inside functions, so the
    // translation has to hold within a function's body too and not just at its start.
    for (auto [european, us] : pairs) EXPECT_EQ(pal_to_us_address(european), us) << std::hex << european;
}

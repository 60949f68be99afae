#include "game/declarations/main/tasks/tasks_decl.h"

#include "game/kernel/heap.h"
#include "game/records/scheduler_frame.h"
#include "game/records/task_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr int reg_t9 = 25;

// The game's own machine code at `address`, run by the interpreter.
template <u32 address>
void game_code(guest_context& ctx) {
    interp_entry_record(address);
    interpret(ctx, address);
}

// The game's task_reset: the saved stack goes back to the heap, and the task
// is idle (and ended, with a non-zero mode); the suspended, start-request and
// owner's bits stay.
void task_reset_body(guest_context& ctx, u32 given, u32 mode) {
    charge(ctx, 12);
    task_record task{ctx, given != 0 ? given : current_task(ctx)};
    if (task.capacity() != 0 && task.saved_stack() != 0) call<heap_free>(ctx, task.saved_stack());
    charge(ctx, 10);
    task.set_saved_stack(0);
    task.set_capacity(0);
    task.set_saved_size(0);
    task.set_flags((task.flags() & ~task_active) | task_idle | (mode != 0 ? task_ended : 0));
}

// Starts the entry or the exit function of a fibre: it returns into task_create.
void switch_to_start(guest_context& ctx, fibre& f) {
    ctx.ra() = task_entry_return;
    fibre_switch_to(f);
}
}  // namespace

u32 scheduler_frame_push(guest_context& ctx, u32 task) {
    const u32 frame = ctx.sp() - scheduler_frame::record_size;
    const u32 old_frame = task_scheduler_sp(ctx);
    const u32 old_task = current_task(ctx);
    task_scheduler_sp.set(ctx, frame);
    current_task.set(ctx, task);
    scheduler_frame f(ctx, frame);
    f.set_previous_frame(old_frame);
    f.set_previous_task(old_task);
    f.set_return_address(ctx.ra());
    for (int i = 0; i < 8; ++i) f.set_saved_s(i, ctx.r[reg_s0 + i]);
    f.set_saved_fp(ctx.r[reg_fp]);
    ctx.sp() = frame;
    return frame;
}

void task_fibre_returned(guest_context& ctx, fibre& f) {
    for (;;) {
        switch (f.state) {
        case fibre_yielded:
            return;
        case fibre_finished:
            call<task_finish>(ctx);
            fibre_release(f);
            return;
        case fibre_exit_requested:
            fibre_restart(f);
            ctx.a0() = f.exit_argument;
            switch_to_start(ctx, f);
            continue;
        default:
            fatal_error("fibre %08x switched back in state %d", f.key, (int)f.state);
        }
    }
}

// Pushes the scheduler frame as the game does, runs the game's task_reset and
// starts the entry on a new fibre.
GUEST_FUNCTION(0x80035a74, task_create, (u32 given, u32 entry, u32 argument) -> void) {
    // Starting the task again releases its old fibre; if that fibre's stack is
    // in use (the task, or one it runs inside, restarts itself) the release
    // would pull the stack from under the running code.
    if (int old = fibre_for_key(given); old >= 0 && fibre_on_active_chain(old))
        fatal_error("task %08x started again while its fibre runs", given);
    const u32 frame = scheduler_frame_push(ctx, given);
    scheduler_frame f(ctx, frame);
    f.set_entry(entry);
    f.set_argument(argument);

    ctx.a0() = 0;
    ctx.a1() = 0;
    ctx.ra() = task_create_reset_return;
    call_guest(ctx, task_reset::address);

    const u32 key = current_task(ctx);
    task_record task(ctx, key);
    task.set_flags((task.flags() & ~(task_idle | task_start_request)) | task_active);
    ctx.a0() = f.argument();

    if (int old = fibre_for_key(key); old >= 0) fibre_release(fibre_at(old));
    fibre& created = fibre_new(key, f.entry());
    created.parent = fibre_current();
    fibre_bind_key(key, created);
    switch_to_start(ctx, created);
    task_fibre_returned(ctx, created);
}

// Replays the game's frame push and stack copy and switches to the parked fibre.
GUEST_FUNCTION(0x80035b10, task_resume, (u32 key) -> void) {
    task_record task(ctx, key);
    const u32 flags = task.flags();
    if (!task.resumable()) return;
    const int index = fibre_for_key(key);
    if (index < 0) {
        log_printf("fibre %08x resumed without a native context (flags %04x) - ignored\n", key, flags);
        return;
    }
    fibre& f = fibre_at(index);
    // Only a parked fibre has a stack to continue; any other is running
    // further up this very call chain.
    if (f.state != fibre_yielded) fatal_error("fibre %08x resumed while it runs (state %u)", key, f.state);

    const u32 frame = scheduler_frame_push(ctx, key);
    const u32 n = task.saved_size();
    const u32 copy = task.saved_stack();
    // The saved stack goes back word by word, downwards from the word below
    // the frame's return-address slot.
    const u32 image_end = scheduler_frame(ctx, frame).return_address_address();
    for (u32 k = 0; k < n / 4; ++k) guest_write32(ctx, image_end - 4 * (k + 1), guest_read32(ctx, copy + 4 * k));
    for (int i = 0; i < 8; ++i) ctx.r[reg_s0 + i] = task.saved_s(i);
    ctx.r[reg_fp] = task.saved_fp();
    ctx.r[reg_t9] = task.resume_address();
    ctx.ra() = task_resume_return;
    ctx.sp() = frame - n;

    f.parent = fibre_current();
    f.state = fibre_running;
    fibre_switch_to(f);
    task_fibre_returned(ctx, f);
}

// Runs the game's own yield code (registers and guest stack into the record,
// the frame popped), then switches back to the fibre that started or resumed
// the task. Resumed, the task goes on after its task_yield call with the
// registers the resume set.
GUEST_FUNCTION(0x80035c68, task_yield, () -> void) {
    if (fibre_current() == 0) fatal_error("fibre yield outside a fibre");
    game_code<task_yield::address>(ctx);
    fibre& f = fibre_at(fibre_current());
    f.state = fibre_yielded;
    fibre_switch_to(fibre_parent(f));
}

// Makes the starter restart the fibre with the exit function on a fresh stack.
GUEST_FUNCTION(0x80035be4, task_exit, (u32 function, u32 argument) -> void) {
    if (fibre_current() == 0) fatal_error("fibre exit-call outside a fibre");
    fibre& f = fibre_at(fibre_current());
    f.exit_function = function;
    f.exit_argument = argument;
    f.state = fibre_exit_requested;
    ctx.sp() = task_scheduler_sp(ctx);
    fibre_switch_to(fibre_parent(f));
    fatal_error("dead fibre resumed");
}

// The game's task_reset, then a parked fibre of that task is released: a task
// the game abandons never runs on again, and its stack slot would stay taken
// for the rest of the run.
GUEST_FUNCTION(0x800359ec, task_reset, (u32 task, u32 mode) -> void) {
    const u32 key = task ? task : current_task(ctx);
    task_reset_body(ctx, task, mode);
    const int index = fibre_for_key(key);
    if (index >= 0 && fibre_at(index).state == fibre_yielded && !fibre_on_active_chain(index))
        fibre_release(fibre_at(index));
}

// Reached when a task's function has returned (or its exit function has):
// the task becomes idle and ended, and the registers, stack pointer and task
// globals of the code that started or resumed it come back from the frame.
GUEST_FUNCTION(0x80035c0c, task_finish, () -> void) {
    charge(ctx, 6);
    call<task_reset>(ctx, 0, 1);
    charge(ctx, 17);
    scheduler_frame frame(ctx, task_scheduler_sp(ctx));
    for (int i = 0; i < 8; ++i) ctx.r[reg_s0 + i] = frame.saved_s(i);
    ctx.r[reg_fp] = frame.saved_fp();
    ctx.ra() = frame.return_address();
    task_scheduler_sp.set(ctx, frame.previous_frame());
    current_task.set(ctx, frame.previous_task());
    ctx.sp() = frame.at + scheduler_frame::record_size;
}

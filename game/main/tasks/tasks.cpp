#include "game/main/tasks/tasks.h"

#include "game/kernel/heap.h"
#include "game/records/scheduler_frame.h"
#include "game/records/task_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"

namespace {
// The game's own machine code at `address`, run by the interpreter.
template <u32 address>
void game_code(guest_context& ctx) {
    interp_entry_record(address);
    interpret(ctx, address);
}

// The game's task_reset: the saved stack goes back to the heap, and the task
// is idle (and ended, with a non-zero mode); the suspended, start-request and
// owner's bits stay.
void task_reset_body(guest_context& ctx) {
    charge(ctx, 12);
    task_record task{ctx, ctx.a0() != 0 ? ctx.a0() : current_task(ctx)};
    const u32 mode = ctx.a1();
    if (task.capacity() != 0 && task.saved_stack() != 0) call<heap_free>(ctx, task.saved_stack());
    charge(ctx, 10);
    task.set_saved_stack(0);
    task.set_capacity(0);
    task.set_saved_size(0);
    task.set_flags((task.flags() & ~task_active) | task_idle | (mode != 0 ? task_ended : 0));
}
}  // namespace

// A fibre the task had parked is given back as well (runtime/core/fibre.h).
GUEST_FUNCTION(0x800359ec, task_reset) { fibre_task_reset(ctx, &task_reset_body); }

GUEST_FUNCTION(0x80035a74, task_create) { fibre_task_create(ctx, &game_code<task_create::address>); }

GUEST_FUNCTION(0x80035b10, task_resume) { fibre_task_resume(ctx, &game_code<task_resume::address>); }

GUEST_FUNCTION(0x80035be4, task_exit) { fibre_task_exit(ctx, &game_code<task_exit::address>); }

GUEST_FUNCTION(0x80035c68, task_yield) { fibre_task_yield(ctx, &game_code<task_yield::address>); }

// Reached when a task's function has returned (or its exit function has):
// the task becomes idle and ended, and the registers, stack pointer and task
// globals of the code that started or resumed it come back from the frame.
GUEST_FUNCTION(0x80035c0c, task_finish) {
    charge(ctx, 6);
    call<task_reset>(ctx, 0, 1);
    charge(ctx, 17);
    scheduler_frame frame{ctx, task_scheduler_sp(ctx)};
    for (int i = 0; i < 8; ++i) ctx.r[reg_s0 + i] = frame.saved_s(i);
    ctx.r[reg_fp] = frame.saved_fp();
    ctx.ra() = frame.return_address();
    guest_write32(ctx, task_scheduler_sp_address, frame.previous_frame());
    guest_write32(ctx, current_task_address, frame.previous_task());
    ctx.sp() = frame.address + scheduler_frame::size;
}

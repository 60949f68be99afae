// The game's cooperative task library (task records: game/records/task_record.h,
// scheduler frames: game/records/scheduler_frame.h).
//
// task_create, task_resume, task_yield and task_exit run each task on a fibre
// of its own (runtime/core/fibre.h): their native entries here are the fibre
// versions, so every call by guest address, from native or interpreted code,
// reaches them. task_reset's bookkeeping is native; task_yield runs the game's
// own code for its bookkeeping (the game's machine code, run by the
// interpreter: registers and stack into the task record) before it switches.
#pragma once
#include "runtime/core/fibre.h"
#include "runtime/core/guest_function.h"

// task 0: the current task; mode non-zero marks it ended.
GUEST_DECLARE(0x800359ec, task_reset, (u32 task, u32 mode) -> void);
// Runs entry(argument) as the task until it first yields, exits or returns.
GUEST_DECLARE(0x80035a74, task_create, (u32 task, u32 entry, u32 argument) -> void);  // a task_record
GUEST_DECLARE(0x80035b10, task_resume, (u32 task) -> void);  // a task_record
// The running task ends as function(argument).
GUEST_DECLARE(0x80035be4, task_exit, (u32 function, u32 argument) -> void);
GUEST_DECLARE(0x80035c0c, task_finish, () -> void);  // the common end of a task: mark ended, pop the scheduler frame
GUEST_DECLARE(0x80035c68, task_yield, () -> void);   // continue the caller of task_create / task_resume

// Return addresses inside the game's task code.
constexpr u32 task_create_reset_return = 0x80035ad8;  // after task_reset inside task_create
constexpr u32 task_entry_return = 0x80035b08;         // of a task's entry inside task_create
constexpr u32 task_resume_return = 0x80035bd4;        // of a resumed task inside task_resume

// The prologue of the game's task_create and task_resume: pushes a scheduler
// frame below sp and makes it and the task current. Returns the frame's address.
u32 scheduler_frame_push(guest_context& ctx, u32 task);

// Back on the starter's stack after switching to a task's fibre: a parked task
// stays, a finished one runs task_finish and gives its fibre back, one that
// called task_exit starts again as its exit function.
void task_fibre_returned(guest_context& ctx, fibre& f);

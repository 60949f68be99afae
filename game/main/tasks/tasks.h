// The game's cooperative task library (task records: game/records/task_record.h,
// scheduler frames: game/records/scheduler_frame.h).
//
// task_create, task_resume, task_yield and task_exit run each task on a fibre
// of its own (runtime/core/fibre.h): their native entries here are the fibre
// versions, so every call by guest address, from native or interpreted code,
// reaches them. task_reset's bookkeeping is native; task_yield still runs the
// game's own code for its bookkeeping (the game's machine code, run by the
// interpreter) until its native body is written.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800359ec, task_reset, 2);   // a0 task record (0 = current task), a1 non-zero: mark ended
GUEST_DECLARE(0x80035a74, task_create, 3);  // a0 task record, a1 entry function, a2 argument
GUEST_DECLARE(0x80035b10, task_resume, 1);  // a0 task record
GUEST_DECLARE(0x80035be4, task_exit, 2);    // a0 function, a1 argument: the task ends as function(argument)
GUEST_DECLARE(0x80035c0c, task_finish, 0);  // the common end of a task: mark ended, pop the scheduler frame
GUEST_DECLARE(0x80035c68, task_yield, 0);   // continue the caller of task_create / task_resume

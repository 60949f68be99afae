// The task scheduler's frame: 64 bytes that task_create and task_resume build
// on the guest stack below their caller's stack pointer. While the task runs
// the frame is its stack top; the frames nest through +20 and +24.
#pragma once
#include "game/records/guest_global.h"

struct scheduler_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, entry, 8);            // entry function (task_create only)
    GUEST_FIELD(u32, argument, 12);        // its argument (task_create only)
    GUEST_FIELD(u32, return_address, 16);  // of the task_create / task_resume call
    GUEST_FIELD(u32, previous_frame, 20);  // previous task_scheduler_sp
    GUEST_FIELD(u32, previous_task, 24);   // previous current_task
    GUEST_ARRAY(u32, saved_s, 28, 8);      // the caller's s0..s7
    GUEST_FIELD(u32, saved_fp, 60);        // the caller's fp
    using guest_record::guest_record;
};

// Globals of the task library.
GUEST_GLOBAL(u32, task_scheduler_sp, 0x800cbe04);      // the innermost scheduler frame
GUEST_GP_GLOBAL(u32, current_task, 196, 0x800efcd4);   // the task_record that runs

// Guest threads as fibres.
//
// The game runs its level scripts and many objects as cooperative tasks: it
// copies stack contents in and out of a heap buffer and jumps into the middle
// of functions, which native code cannot follow. The four task functions are
// therefore replaced, and each task runs on a fibre: a coroutine with its own
// native stack and its own shadow call stack. The game's bookkeeping (task
// records, the scheduler frame, the saved guest stack, the current task) is
// still done by the game's own code or replayed exactly here, so everything
// the guest can see stays as the game expects. Fibre 0 is the guest's main
// thread; fibre i always runs on coroutine stack slot i.
//
// Rule for code that can be suspended on a fibre (everything a task calls):
// it holds no host heap pointers across a switch, and no shared-library frame
// lies on its stack when the guest reaches a save point, because a save state
// restores the raw native stacks.
#pragma once
#include "runtime/core/context.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/function_table.h"
#include "runtime/core/state_stream.h"

constexpr int fibre_count = coroutine_slot_count;

enum fibre_state : u32 {
    fibre_running = 0,
    fibre_yielded = 1,
    fibre_finished = 2,
    fibre_exit_requested = 3,
};

struct fibre {
    coroutine co;
    u8 alive = 0;
    s32 parent = -1;          // fibre that created or last resumed it; it switches back there
    u32 key = 0;              // guest address of the task_record it runs
    u32 entry = 0;            // guest function it runs
    u32 exit_function = 0;    // passed to task_exit, run at the restart
    u32 exit_argument = 0;
    u32 state = fibre_running;
    u32 shadow_depth = 0;     // its depth while it is not running
    u32* shadow = nullptr;    // its own shadow call stack ring (shadow_ring_size entries)
};

// Guest addresses of the game's task library.
constexpr u32 task_reset_address = 0x800359ec;
constexpr u32 task_create_reset_return = 0x80035ad8;  // return address after task_reset inside task_create
constexpr u32 task_entry_return = 0x80035b08;         // return address of a task's entry inside task_create
constexpr u32 task_resume_return = 0x80035bd4;        // return address of a resumed task inside task_resume
constexpr u32 task_epilogue_address = 0x80035c0c;     // mark ended, restore the scheduler frame, return

// The replacements of the game's task functions, with the hook signature:
// `body` is the game's own code, which only task_yield and task_reset run.
void fibre_task_create(guest_context& ctx, guest_body body);
void fibre_task_resume(guest_context& ctx, guest_body body);
void fibre_task_yield(guest_context& ctx, guest_body body);
void fibre_task_exit(guest_context& ctx, guest_body body);
// Runs the game's task_reset, then releases a parked fibre of that task: a
// task the game abandons never runs on again, and its stack slot would stay
// taken for the rest of the run.
void fibre_task_reset(guest_context& ctx, guest_body body);

fibre& fibre_new(u32 key, u32 entry);
void fibre_release(fibre& f);
void fibre_switch_to(fibre& target);
void fibre_after_switch(guest_context& ctx, fibre& f);
void fibre_epilogue(guest_context& ctx);
// The prologue of the game's task_create and task_resume: pushes a scheduler
// frame below sp and makes it and a0 current. Returns the frame's address.
u32 scheduler_frame_push(guest_context& ctx);

// The guest's main thread (fibre 0), which the host loop creates on slot 0.
coroutine& guest_main_coroutine();

fibre& fibre_at(int index);
int fibre_current();
// The fibre running the task at `key`, -1 for none.
int fibre_for_key(u32 key);
int fibres_alive();

// The FIBR section: every alive fibre with its used native stack.
void fibre_save_state(state_stream& s);

// Machine reset: only fibre 0 alive and current, its shadow stack in use.
void fibres_reset();

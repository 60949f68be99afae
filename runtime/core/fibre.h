// Guest threads as fibres.
//
// A guest thread that stops in the middle of a function needs a native stack
// of its own: a fibre is a coroutine with its own native stack and its own
// shadow call stack, found by a key (the guest address of the record the
// thread belongs to). The game's cooperative tasks run on fibres
// (game/main/tasks). Fibre 0 is the guest's main thread; fibre i always runs
// on coroutine stack slot i.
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
    u32 key = 0;              // guest address of the record of the thread it runs
    u32 entry = 0;            // guest function it runs
    u32 exit_function = 0;    // run by fibre_restart
    u32 exit_argument = 0;
    u32 state = fibre_running;
    u32 shadow_depth = 0;     // its depth while it is not running
    u32* shadow = nullptr;    // its own shadow call stack ring (shadow_ring_size entries)
};

// What is about to change among the guest threads.
enum fibre_change : u8 { fibre_change_switch, fibre_change_start, fibre_change_end };
// Null unless the self-check runs a call (runtime/machine/self_check.h): told
// before a switch and before a fibre is started, restarted, bound or released.
extern void (*fibre_change_check)(fibre_change change);

// Takes a free slot and prepares a fibre that runs the guest function `entry`
// at the first switch to it, with the registers the guest context then holds;
// when the entry returns, the fibre is finished and switches to its parent.
fibre& fibre_new(u32 key, u32 entry);
// Frees the fibre's slot and its key (not fibre 0).
void fibre_release(fibre& f);
// Runs `target` until it switches back: the shadow call stack follows.
void fibre_switch_to(fibre& target);
// A fresh stack that runs exit_function at the next switch (after task_exit):
// entry becomes exit_function, the state running.
void fibre_restart(fibre& f);
// Makes `key` find the fibre.
void fibre_bind_key(u32 key, fibre& f);
// True for the running fibre and those suspended inside the code that started
// or resumed it, down to fibre 0: their stacks are in use.
bool fibre_on_active_chain(int index);
// The fibre to switch back to; the fatal report when there is none.
fibre& fibre_parent(fibre& f);

// The guest's main thread (fibre 0), which the host loop creates on slot 0.
coroutine& guest_main_coroutine();

fibre& fibre_at(int index);
int fibre_current();
int fibre_index(const fibre& f);
// The fibre running the task at `key`, -1 for none.
int fibre_for_key(u32 key);
int fibres_alive();

// The FIBR section: every alive fibre with its used native stack.
void fibre_save_state(state_stream& s);

// Machine reset: only fibre 0 alive and current, its shadow stack in use.
void fibres_reset();

// The self-check of the native bodies against the disc's own code: a test
// tool for the user who has the disc, off unless asked for.
//
// With `self_check` = N, the first N calls of every native function are each
// run twice. The whole machine is kept (the save-state sections but the
// fibres' stacks, and whole the records of what the GPU, the geometry
// coprocessor and the events hold beyond them); the guest's own code at the
// function's address runs in the interpreter until it returns to the caller,
// on a native stack of its own, and what a caller can see afterwards is kept;
// the machine is put back, the native body runs (the run the game goes on
// with), and the two are compared: v0 and v1 where the declaration returns
// them, sp, s0-s8, ra (where the guest's code returned to), the geometry
// coprocessor's registers as the guest reads them, every byte of RAM and
// scratchpad but the stack the two runs used, and the device registers
// written, in order, with their values. The stack the runs used is, in each
// of RAM and scratchpad, the bytes from the lowest sp either run had there up
// to the highest (the caller's, where the call came in) and the four argument
// home words above it: sp is followed at every call and return of a native
// function, in every native body's guest frame and, in the interpreter, at
// every instruction that writes it.
//
// A function with a hook keeps it: the hook (a drawing replacement, the
// mouse look, the vertical-blank wait with the save-state safe point, a
// mod's) runs as usual, once, and the check takes the body's place where the
// hook runs the body; a call whose hook does not run the body is not
// checked. Calls made inside either run take their native bodies, without
// hooks, and are not checked themselves. Events and interrupts wait until
// both runs are done. A call whose guest code switches guest threads, starts
// or ends one, waits for an event (or runs on without returning: a poll of
// something only an event changes), faults, writes the memory card or does
// not return to its caller is "not compared", with the reason; the native
// run then goes on as usual from that point, events and all.
//
// The report "self_check.txt" in the working folder (the portable or the
// data folder) is written once a minute and at the end, with a summary line
// in the log. When the boot executable is not the game's own, no native body
// runs: the summary says so, and that nothing is compared.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/guest_entry.h"

// Setting `self_check` (default 0 = off): how many calls of each native
// function are checked. Read by self_check_start.
extern int self_check_calls;

// The name of the report in the working folder.
constexpr const char* self_check_report_name = "self_check.txt";
// Guest cycles the guest's code may run without returning before the check
// takes it for a wait (about a second of console time).
constexpr s64 self_check_disc_budget = (s64)1 << 25;
// The native run's allowance: four times what the guest's code took, at
// least this much.
constexpr s64 self_check_native_floor = (s64)1 << 22;

enum class self_check_reason : u8 {
    yields,           // the running guest thread switched to another
    threads,          // a guest thread was started or ended
    waits,            // a wait for an event, or no return within the allowance
    faults,           // the fatal report (the guest's code: bad instruction, bad address)
    memory_card,      // a write to the memory card (its file is outside the machine's state)
    no_return,        // the guest's code left with another sp or ra than the call's
    not_kept,         // the machine could not be kept
    count,
};
const char* self_check_reason_text(self_check_reason reason);

struct self_check_difference {
    std::string what;    // "v0", "s3", "GTE data 9", "RAM 80123456", "device write 2"
    std::string disc;    // the value after the guest's code
    std::string native;  // the value after the native body
    int frame;
    u32 caller;          // ra of the call
};

struct self_check_row {
    const guest_function_record* record;
    u32 address;       // guest address of its first checked call
    u32 checked;       // calls checked: matched + differed + not compared
    u32 matched;
    u32 differed;
    u32 not_compared;
    u32 reasons[(int)self_check_reason::count];
    bool has_difference;
    self_check_difference first;  // the first difference of its first differing call
    std::string first_fault;      // the fatal report's text of its first fault
};

// Turns the check on when self_check_calls > 0 (start-up, after the
// settings reached the machine); nothing happens otherwise.
void self_check_start();
bool self_check_running();

// The functions checked so far, in the order of their first check.
std::vector<const self_check_row*> self_check_rows();
// The row of a function by its registration record; null when never checked.
const self_check_row* self_check_row_of(const guest_function_record* record);

// The report's text, and the report written whole to `path` (false when it
// could not be written; logged).
std::string self_check_report_text();
bool self_check_report_write(const char* path = self_check_report_name);
// The summary line of the log (without the newline).
std::string self_check_summary();

// Once a frame (the shell's frame end): the report again once a minute.
void self_check_frame();
// The end of the run: the report and the summary line in the log, once.
void self_check_finish();

// Machine reset: off, no links set, every count forgotten, self_check_calls 0.
void self_check_reset();

// The interpreter's decoded blocks.
//
// Guest code without a native body runs from decoded blocks: a block starts
// at the address control reaches and runs to a branch or jump that ends it,
// with its delay slot, at most interpreter_block_limit instructions, and
// never past the end of its 4 KB page (only a branch in the page's last word
// takes its delay slot from the next page). A conditional branch (without
// link) whose delay slot does nothing, or only computes with registers the
// branch neither reads nor writes (that slot then runs before the branch,
// which nothing can tell apart), is a side exit when room is left after it:
// taken, the block ends there; not taken, it goes on. Each word is decoded
// once into a compact record run by threaded dispatch. Neighbouring records
// often take one dispatch: an ALU op and the branch or jump after it, a branch
// and its delay slot's op, a load and its NOP, LUI and the op completing its
// constant, and the common pairs of compiled code (a second op reading what
// the first wrote takes it from a host register).
//
// Code changes: a counter moves on every interpreted store into a RAM word
// that holds decoded code, after every call out to native code and every
// store outside RAM and the scratchpad (device registers start DMA),
// whenever native code enters the interpreter, when the arena is flushed, and
// after an event dispatch that may have changed RAM (one that delivered an
// interrupt or ran a slot handler that did not call event_handler_quiet). A
// block whose count is behind is compared word for word with RAM before it
// runs and decoded again when it differs; an interpreted store into the rest
// of the running block ends the block after the store.
//
// Blocks are linked to their successors (the branch or exit target, the
// address after the block, a call's target and its return point); register
// jumps and calls find their target in a direct-mapped cache by address. A
// link or cache entry holds while the counter has not moved since it was
// made, so passing along it needs no lookup and no compare.
//
// Idle loops: a block that only reads (RAM, the scratchpad, the interrupt
// controller), computes and branches back to its own start, and that a pass
// run aside shows to change no register, counts its passes up to the next due
// event without running them (exactly the cycles they take) and lets the
// event dispatcher run; a block that turns out to read anything else stays
// a plain loop.
//
// Memory: blocks live in one fixed arena (interpreter_arena_bytes) beside a
// direct map of one entry per RAM word; when the arena is full every block is
// dropped and decoding starts again, so the interpreter never holds more.
#pragma once
#include "runtime/core/context.h"

constexpr u32 interpreter_block_limit = 64;
constexpr u32 interpreter_arena_bytes = 8u << 20;

// Whether idle loops skip to the next event (on; off only to compare a run
// with and without). Not touched by interpreter_reset.
extern bool interpreter_idle_skip;

// Drops every decoded block (start-up; the arena is reused).
void interpreter_reset();

// While on, every instruction that writes sp runs from its word, and
// guest_sp_watch (guest_entry.h) is told sp after it: the self-check's way to
// know the lowest sp a run reached. Turning it on or off drops every decoded
// block; interpreter_reset leaves it as it is.
void interpreter_watch_sp(bool on);

// Tells the interpreter that guest code may have changed behind its back;
// every block is compared with RAM before it runs again.
void interpreter_code_changed();

// For the benchmarks and tests: decodes (or finds and checks) the block that
// starts at `pc` without running it; returns its instruction count, 0 when
// `pc` is not interpretable RAM.
u32 interpreter_block_prepare(u32 pc);

struct interpreter_block_counts {
    u64 built;      // blocks decoded
    u64 compared;   // word-for-word compares after the code-change counter moved
    u64 redecoded;  // compares that found changed code
    u64 flushes;    // arena full: every block dropped
    u64 idle_passes_skipped;  // idle-loop passes counted without being run
    u32 arena_used; // bytes of the arena in use
};
interpreter_block_counts interpreter_counts();

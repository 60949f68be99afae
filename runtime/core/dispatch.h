// Calls by guest address, the interpreter's entries and the traps of the
// guest instruction set. The fatal report and the watches live in their own
// files; this header brings them along for the many callers that use both.
#pragma once
#include "runtime/core/context.h"
#include "runtime/core/fatal_report.h"
#include "runtime/core/store_watch.h"

// Return address of calls made from native code: a firmware-area address no
// guest code uses; interpreted code returns through it like any other ra.
constexpr u32 native_return_address = 0x1fc0dead;

// The firmware's call entry for calls to physical 0xa0, 0xb0 and 0xc0 (the
// function number in t1), set by the machine layer. While unset such a call
// ends in the fatal report.
extern void (*firmware_entry)(guest_context& ctx, u32 vector);

void call_guest(guest_context& ctx, u32 address);

// Calls with `count` argument words: a0-a3 and, for more than four, an
// argument area opened below sp (as compiled code does) and given back on
// return, so the words above sp stay the caller's. Into an entry wrapper, or
// to a guest address (see call_guest_native).
void guest_call_entry(guest_context& ctx, const u32* words, u32 count, void (*entry)(guest_context&));
void guest_call_by_address(guest_context& ctx, const u32* words, u32 count, u32 address);
void call_guest_native(guest_context& ctx, u32 address);
void call_guest_at_pc(guest_context& ctx);

// Runs guest code from `address` until it returns through ra.
void interpret(guest_context& ctx, u32 address);
void interp_entry_record(u32 address);

void guest_break(guest_context& ctx, u32 pc);
void guest_syscall(guest_context& ctx, u32 pc);
void guest_invalid_instruction(guest_context& ctx, u32 pc, u32 instruction);

// Forgets the interpreted entries and the decoded blocks; deletes
// "interp_entries.txt".
void dispatch_reset();

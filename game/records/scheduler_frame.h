// The task scheduler's frame: 64 bytes that task_create and task_resume build
// on the guest stack below their caller's stack pointer. While the task runs
// the frame is its stack top; the frames nest through +20 and +24.
#pragma once
#include "runtime/core/memory.h"

// Globals of the task library.
constexpr u32 task_scheduler_sp_address = 0x800cbe04;  // the innermost scheduler frame
constexpr u32 current_task_address = 0x800efcd4;       // the task_record that runs

struct scheduler_frame {
    static constexpr u32 entry_offset = 8;             // entry function (task_create only)
    static constexpr u32 argument_offset = 12;         // its argument (task_create only)
    static constexpr u32 return_address_offset = 16;   // of the task_create / task_resume call
    static constexpr u32 previous_frame_offset = 20;   // previous task_scheduler_sp
    static constexpr u32 previous_task_offset = 24;    // previous current_task
    static constexpr u32 saved_s_offset = 28;          // the caller's s0..s7
    static constexpr u32 saved_fp_offset = 60;         // the caller's fp
    static constexpr u32 size = 64;

    guest_context& ctx;
    u32 address;

    u32 entry() const { return guest_read32(ctx, address + entry_offset); }
    void set_entry(u32 v) const { guest_write32(ctx, address + entry_offset, v); }
    u32 argument() const { return guest_read32(ctx, address + argument_offset); }
    void set_argument(u32 v) const { guest_write32(ctx, address + argument_offset, v); }
    u32 return_address() const { return guest_read32(ctx, address + return_address_offset); }
    void set_return_address(u32 v) const { guest_write32(ctx, address + return_address_offset, v); }
    u32 previous_frame() const { return guest_read32(ctx, address + previous_frame_offset); }
    void set_previous_frame(u32 v) const { guest_write32(ctx, address + previous_frame_offset, v); }
    u32 previous_task() const { return guest_read32(ctx, address + previous_task_offset); }
    void set_previous_task(u32 v) const { guest_write32(ctx, address + previous_task_offset, v); }
    u32 saved_s(int n) const { return guest_read32(ctx, address + saved_s_offset + 4 * n); }
    void set_saved_s(int n, u32 v) const { guest_write32(ctx, address + saved_s_offset + 4 * n, v); }
    u32 saved_fp() const { return guest_read32(ctx, address + saved_fp_offset); }
    void set_saved_fp(u32 v) const { guest_write32(ctx, address + saved_fp_offset, v); }
};

inline u32 task_scheduler_sp(guest_context& ctx) { return guest_read32(ctx, task_scheduler_sp_address); }
inline u32 current_task(guest_context& ctx) { return guest_read32(ctx, current_task_address); }

// `task_record`: one cooperative task of the game (52 bytes, usually at the
// start of its owner's record: a level event entry, or actor record +44).
#pragma once
#include "runtime/core/memory.h"

// Flag bits (u16 at +0). Bits 0x20 and up belong to the task's owner.
constexpr u32 task_active = 0x1;         // started and not ended
constexpr u32 task_ended = 0x2;
constexpr u32 task_idle = 0x4;
constexpr u32 task_start_request = 0x8;  // cleared when the task is started
constexpr u32 task_suspended = 0x10;     // resume does nothing while set

struct task_record {
    static constexpr u32 flags_offset = 0;           // u16
    static constexpr u32 resume_address_offset = 4;  // return address of its last task_yield call
    static constexpr u32 saved_s_offset = 8;         // s0..s7 at its last yield
    static constexpr u32 saved_fp_offset = 40;
    static constexpr u32 capacity_offset = 44;       // s16: saved-stack buffer size, 0 = none
    static constexpr u32 saved_size_offset = 46;     // u16: stack bytes saved at the last yield
    static constexpr u32 saved_stack_offset = 48;    // heap block holding the saved stack, or 0
    static constexpr u32 size = 52;

    guest_context& ctx;
    u32 address;

    u32 flags() const { return guest_read16(ctx, address + flags_offset); }
    void set_flags(u32 value) const { guest_write16(ctx, address + flags_offset, value); }
    // Can task_resume continue it: active and not suspended.
    bool resumable() const { return (flags() & (task_active | task_suspended)) == task_active; }
    u32 resume_address() const { return guest_read32(ctx, address + resume_address_offset); }
    u32 saved_s(int n) const { return guest_read32(ctx, address + saved_s_offset + 4 * n); }
    u32 saved_fp() const { return guest_read32(ctx, address + saved_fp_offset); }
    s32 capacity() const { return (s16)guest_read16(ctx, address + capacity_offset); }
    u32 saved_size() const { return guest_read16(ctx, address + saved_size_offset); }
    u32 saved_stack() const { return guest_read32(ctx, address + saved_stack_offset); }
    void set_capacity(s32 v) const { guest_write16(ctx, address + capacity_offset, (u16)v); }
    void set_saved_size(u32 v) const { guest_write16(ctx, address + saved_size_offset, v); }
    void set_saved_stack(u32 v) const { guest_write32(ctx, address + saved_stack_offset, v); }
};

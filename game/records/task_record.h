// `task_record`: one cooperative task of the game (52 bytes, usually at the
// start of its owner's record: a level event entry, or actor record +44).
#pragma once
#include "game/records/guest_record.h"

// Flag bits (u16 at +0). Bits 0x20 and up belong to the task's owner.
constexpr u32 task_active = 0x1;         // started and not ended
constexpr u32 task_ended = 0x2;
constexpr u32 task_idle = 0x4;
constexpr u32 task_start_request = 0x8;  // cleared when the task is started
constexpr u32 task_suspended = 0x10;     // resume does nothing while set

struct task_record : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u32, resume_address, 4);  // return address of its last task_yield call
    GUEST_ARRAY(u32, saved_s, 8, 8);      // s0..s7 at its last yield
    GUEST_FIELD(u32, saved_fp, 40);
    GUEST_FIELD(s16, capacity, 44);       // saved-stack buffer size, 0 = none
    GUEST_FIELD(u16, saved_size, 46);     // stack bytes saved at the last yield
    GUEST_FIELD(u32, saved_stack, 48);    // heap block holding the saved stack, or 0
    using guest_record::guest_record;

    // Can task_resume continue it: active and not suspended.
    bool resumable() const { return (flags() & (task_active | task_suspended)) == task_active; }
};

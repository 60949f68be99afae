// The guest CPU state. Mods read it by byte offset, so the layout is fixed and
// has no padding: every offset is checked below.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

// General register numbers the runtime names.
enum guest_reg : int {
    reg_zero = 0, reg_at = 1, reg_v0 = 2, reg_v1 = 3,
    reg_a0 = 4, reg_a1 = 5, reg_a2 = 6, reg_a3 = 7,
    reg_t0 = 8, reg_t1 = 9, reg_t2 = 10,
    reg_s0 = 16, reg_gp = 28, reg_sp = 29, reg_fp = 30, reg_ra = 31,
};

// COP0 register numbers.
enum cop0_reg : int { cop0_sr = 12, cop0_cause = 13, cop0_epc = 14, cop0_prid = 15 };

struct guest_context {
    u32 r[32];            // r0 always reads 0
    u32 hi;
    u32 lo;
    u32 pc;               // handed-over guest address (register jumps, faults, loader)
    u32 reserved;         // always 0
    s64 cycles;           // guest cycles executed since start
    s64 next_event;       // value of cycles at which run_events is due
    u32 cop0[32];
    u32 gte_data[32];
    u32 gte_control[32];  // 31 = FLAG

    u32& v0() { return r[reg_v0]; }
    u32& a0() { return r[reg_a0]; }
    u32& a1() { return r[reg_a1]; }
    u32& a2() { return r[reg_a2]; }
    u32& a3() { return r[reg_a3]; }
    u32& sp() { return r[reg_sp]; }
    u32& ra() { return r[reg_ra]; }
    u32& gp() { return r[reg_gp]; }
};

static_assert(offsetof(guest_context, r) == 0);
static_assert(offsetof(guest_context, hi) == 128);
static_assert(offsetof(guest_context, lo) == 132);
static_assert(offsetof(guest_context, pc) == 136);
static_assert(offsetof(guest_context, reserved) == 140);
static_assert(offsetof(guest_context, cycles) == 144);
static_assert(offsetof(guest_context, next_event) == 152);
static_assert(offsetof(guest_context, cop0) == 160);
static_assert(offsetof(guest_context, gte_data) == 288);
static_assert(offsetof(guest_context, gte_control) == 416);
static_assert(sizeof(guest_context) == 544);

// The one guest CPU of the machine.
extern guest_context guest_cpu;

// Frames ended so far; advanced by the GPU's frame end, read by the reports.
extern int frame_counter;

// Registers to their start values: all zero, SR = 0x10900000, PRId = 2.
void context_reset();

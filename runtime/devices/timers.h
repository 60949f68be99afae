// The three root counters (0x1f801100-0x1f80112f). A counter is brought up to
// date only when it is read, written or its event fires: ticks since the last
// update are computed from hardware time, and the part of a tick not yet
// counted is carried to the next update.
#pragma once
#include "runtime/core/types.h"

// Stored raw in the HWIO section: 32 bytes each.
struct root_counter {
    u32 mode;          // bits 0-9 as written; 10 interrupt request (0 = requested),
                       // 11 reached target, 12 reached 0xffff
    u32 target;        // 16 significant bits
    u32 count;
    u32 fraction;      // hardware time not yet counted, in 1/den cycles (below den)
    s64 last_update;   // hardware time up to which count is current
    u8 reached;        // the interrupt has been given since the last mode write
    u8 stopped;        // held by its synchronisation mode
    u8 sync_done;      // synchronisation mode 3 of counters 0 and 1: the blank has come, free run
    u8 in_blank;       // counter 1: the vertical blank is on (kept by the GPU's scanlines)
    u32 blank_end;     // counter 0: low 32 bits of the hardware time its horizontal blank ends
};
static_assert(sizeof(root_counter) == 32);

extern root_counter root_counters[3];
// Divider of the GPU's dot clock; counter 0 counts dots at divider * 7 / 11
// hardware cycles each. Set by the GPU's display mode (4, 5, 7, 8 or 10).
extern u32 dot_clock_divider;
constexpr u32 dot_clock_divider_max = 16;

// Register access; c is the word address (address & ~3).
u32 counter_register_read(u32 c);
void counter_register_write(u32 c, u32 value);

void counter_sync(int counter);
void counter_schedule(int counter);
// Event handler of slots 1-3.
void counter_event(int slot, s64 lateness);
// Called by the GPU's display mode with the dot-clock divider it sets: the
// dots so far keep the old rate, and dot_clock_divider becomes `divider`.
void root_counter0_resync(u32 divider);
// Called by the GPU's scanline timing: a horizontal blank beginning now and
// lasting `blank_cycles` hardware cycles (counter 0's synchronisation source)
// and the start and end of the vertical blank (counter 1's).
void counters_hblank(s64 blank_cycles);
void counters_vblank(bool begins);
// Start values (mode 0x400) and the owners of slots 1-3.
void counters_reset();

// The DMA controller (0x1f801080-0x1f8010ff): seven channels, DPCR and DICR.
// A transfer is done whole when its channel starts; only its completion (the
// start bit clearing, the DICR flag and the interrupt) waits for the channel's
// event slot, so the guest sees the console's delay without per-word events.
#pragma once
#include "runtime/core/types.h"

struct dma_controller {
    u32 madr[7];
    u32 bcr[7];
    u32 chcr[7];
    u32 dpcr;   // priorities and enable bits (bit 4 * channel + 3)
    u32 dicr;   // 0-5, 15 force, 16-22 enables, 23 master enable, 24-30 flags, 31 master flag
};
extern dma_controller dma;

// Completion is never later than this after the start (hardware cycles).
constexpr s64 dma_max_delay = 20000;

// c is the word address (address & ~3).
u32 dma_register_read(u32 c);
void dma_register_write(u32 c, u32 value);
void dma_start(int channel);
// Event handler of slots 10-14.
void dma_complete(int slot, s64 lateness);
// Start values and the owners of slots 10-14.
void dma_reset();

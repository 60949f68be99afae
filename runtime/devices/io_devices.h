// The devices the register window and the DMA controller reach. The CD-ROM
// drive and the sound chip are devices of this layer and define their entries
// themselves; the GPU lives above (runtime/graphics) and is reached through
// its operation table, which the machine's wiring fills at every reset.
#pragma once
#include "runtime/core/types.h"

// GPU: GP0/GP1 writes at 0x1f801810/0x1f801814, GPUREAD and GPUSTAT reads
// there, and DMA channel 2 (see below). While an entry is unset a read answers
// 0 and a write or transfer is dropped.
struct gpu_port_table {
    u32 (*read)();
    u32 (*status_read)();
    void (*gp0_write)(u32 word);
    void (*gp1_write)(u32 word);
    // Receives the channel's MADR, BCR and CHCR at the start and moves the
    // data itself. Returns the hardware cycles until the GPU has done the work
    // the transfer gave it (0 when it is free); the channel completes no sooner.
    s64 (*dma2)(u32 madr, u32 bcr, u32 chcr);
};
extern gpu_port_table gpu_ports;

// CD-ROM drive: register 0-3 at 0x1f801800 + register.
u32 cd_reg_read(u32 reg);
void cd_reg_write(u32 reg, u32 value);

// Sound chip: 16-bit registers at 0x1f801c00-0x1f801fff.
u32 spu_register_read(u32 address);
void spu_register_write(u32 address, u32 value);

// DMA transfers of channels 3 and 4: each receives the channel's MADR, BCR
// and CHCR at the start and moves the data itself.
void cd_dma3(u32 madr, u32 bcr, u32 chcr);
void spu_dma4(u32 madr, u32 bcr, u32 chcr);

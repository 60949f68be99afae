// The devices the register window and the DMA controller reach but that live
// elsewhere: the GPU (runtime/graphics), the CD-ROM drive and the sound chip.
// Each device's own source defines these; until a device exists, a stand-in
// file named <device>_standin.cpp does (delete it when the device arrives).
#pragma once
#include "runtime/core/types.h"

// GPU: GP0/GP1 writes at 0x1f801810/0x1f801814, GPUREAD and GPUSTAT reads there.
u32 gpu_read();
u32 gpu_status_read();
void gpu_gp0_write(u32 word);
void gpu_gp1_write(u32 word);

// CD-ROM drive: register 0-3 at 0x1f801800 + register.
u32 cd_reg_read(u32 reg);
void cd_reg_write(u32 reg, u32 value);

// Sound chip: 16-bit registers at 0x1f801c00-0x1f801fff.
u32 spu_register_read(u32 address);
void spu_register_write(u32 address, u32 value);

// DMA transfers of channels 2, 3 and 4: each receives the channel's MADR, BCR
// and CHCR at the start and moves the data itself.
// Returns the hardware cycles until the GPU has done the work the transfer
// gave it (0 when it is free); the channel completes no sooner.
s64 gpu_dma2(u32 madr, u32 bcr, u32 chcr);
void cd_dma3(u32 madr, u32 bcr, u32 chcr);
void spu_dma4(u32 madr, u32 bcr, u32 chcr);

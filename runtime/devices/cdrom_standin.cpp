// Stand-in for the CD-ROM drive until it exists: registers read 0 and writes
// are dropped; its DMA moves nothing.
#include "runtime/devices/io_devices.h"

u32 cd_reg_read(u32) { return 0; }
void cd_reg_write(u32, u32) {}
void cd_dma3(u32, u32, u32) {}

// Stand-in for the sound chip until it exists: registers are plain 16-bit
// storage (so read-modify-write byte accesses behave); its DMA moves nothing.
#include "runtime/devices/io_devices.h"

namespace {
u16 registers[0x200];
}

u32 spu_register_read(u32 address) { return registers[(address >> 1) & 0x1ff]; }
void spu_register_write(u32 address, u32 value) { registers[(address >> 1) & 0x1ff] = (u16)value; }
void spu_dma4(u32, u32, u32) {}

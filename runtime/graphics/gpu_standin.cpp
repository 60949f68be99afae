// Stand-in for the GPU until it exists: commands are dropped and the status
// word always reports ready, so guest code that waits for it goes on.
#include "runtime/devices/io_devices.h"

u32 gpu_read() { return 0; }
u32 gpu_status_read() { return 0x1c000000; }
void gpu_gp0_write(u32) {}
void gpu_gp1_write(u32) {}
void gpu_dma2(u32, u32, u32) {}

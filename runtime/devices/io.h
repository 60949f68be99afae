// The hardware-register window 0x1f801000-0x1f802fff: routing of guest reads
// and writes to the devices that own the registers, and the HWIO save-state
// section of the devices built here (DMA, root counters, controller port).
// Addresses are physical; width is 1, 2 or 4.
#pragma once
#include "runtime/core/types.h"

struct state_stream;

u32 io_read(u32 physical, int width);
void io_write(u32 physical, u32 value, int width);

// Start state of DMA, root counters and the controller port.
void io_reset();

void hwio_save_state(state_stream& s);

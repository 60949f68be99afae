// The hardware-register window 0x1f801000-0x1f802fff: routing of guest reads
// and writes to the devices. Addresses are physical; width is 1, 2 or 4.
#pragma once
#include "runtime/core/types.h"

u32 io_read(u32 physical, int width);
void io_write(u32 physical, u32 value, int width);

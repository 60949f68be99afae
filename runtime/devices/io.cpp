#include "runtime/devices/io.h"

#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"

// Memory-control words and the RAM-size register are plain storage; the
// devices behind the rest of the window answer zero until they exist.
u32 io_read(u32 physical, int width) {
    u32 shift = 8 * (physical & 3);
    if (physical >= 0x1f801000 && physical < 0x1f801040)
        return memory_control[(physical - 0x1f801000) / 4] >> shift;
    if ((physical & ~3u) == 0x1f801060) return ram_size_register >> shift;
    if (log_level >= 2) log_printf("io r%d %08x\n", width * 8, physical);
    return 0;
}

void io_write(u32 physical, u32 value, int width) {
    u32 shift = 8 * (physical & 3);
    u32 mask = width == 1 ? 0xffu : width == 2 ? 0xffffu : 0xffffffffu;
    u32* word = nullptr;
    if (physical >= 0x1f801000 && physical < 0x1f801040)
        word = &memory_control[(physical - 0x1f801000) / 4];
    else if ((physical & ~3u) == 0x1f801060)
        word = &ram_size_register;
    if (word) {
        *word = (*word & ~(mask << shift)) | ((value & mask) << shift);
        return;
    }
    if (log_level >= 2) log_printf("io w%d %08x = %08x\n", width * 8, physical, value);
}

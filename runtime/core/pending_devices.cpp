/*
 * Answers device calls with fixed results: the controller buffer is filled with 0xff, a card file
 * call returns 0 and the remaining functions do nothing.
 */
#include "runtime/core/pending_devices.h"

#include <cstring>

#include "runtime/core/log.h"

[[gnu::weak]] u32 irq_stat = 0;
[[gnu::weak]] u32 irq_mask = 0;

[[gnu::weak]] bool pad_fill_firmware_buffer(int, u8* buffer, int size) {
    if (size > 0) std::memset(buffer, 0xff, size);
    return false;
}

[[gnu::weak]] void gpu_gp0_write(u32) {}

[[gnu::weak]] void card_file_call(guest_context& ctx, u32 vector, u32 function) {
    // The letter comes from the vector: 0xb0 gives (0xb0 - 0xa0) / 16 = 1, so B.
    if (log_level >= 2) log_printf("BIOS %c0:%02x file call without a memory card\n", 'A' + (vector - 0xa0) / 16,
                                   function);
    ctx.r[reg_v0] = 0;
}

[[gnu::weak]] void card_sector_access(u32, u32, u32, bool) {}
[[gnu::weak]] void card_info_events(u32) {}
[[gnu::weak]] void set_cpu_bias(double) {}

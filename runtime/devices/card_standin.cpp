// Stand-in until the memory card exists: no card is inserted.
#include "runtime/core/log.h"
#include "runtime/devices/card_services.h"

void card_file_call(guest_context& ctx, u32 vector, u32 function) {
    if (log_level >= 2) log_printf("BIOS %c0:%02x file call without a memory card\n", 'A' + (vector - 0xa0) / 16,
                                   function);
    ctx.r[reg_v0] = 0;
}

void card_sector_access(u32, u32, u32, bool) {}
void card_info_events(u32) {}

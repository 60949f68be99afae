#include "runtime/core/bios.h"

#include "runtime/core/log.h"

int bios_log_frame = 0;

// Stand-in until the firmware functions exist: every call returns 0.
void bios_call(guest_context& ctx, u32 vector) {
    if (log_level >= 2) log_printf("BIOS %02X(%02xh) not emulated\n", vector, ctx.r[reg_t1] & 0xff);
    ctx.r[reg_v0] = 0;
}

// Stand-in until the firmware's interrupt handling exists: no guest handler is
// installed, so delivery does nothing and the request stays pending.
void bios_irq_exception(guest_context&) {}

#include "game/library/firmware_stubs.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

namespace {
// t2 = vector, jump to it, t1 = number in the delay slot. The firmware's answer
// returns straight to the stub's caller; no other register changes.
void firmware_jump(guest_context& ctx, u32 vector, u32 number) {
    ctx.r[reg_t2] = vector;
    ctx.r[reg_t1] = number;
    charge(ctx, 3);
    ctx.pc = vector;
    call_guest_at_pc(ctx);
}

// a0 = number, then the system-call instruction at the routine's second word.
void system_call(guest_context& ctx, u32 routine, u32 number) {
    ctx.a0() = number;
    charge(ctx, 4);
    guest_syscall(ctx, routine + 4);
}
}  // namespace

#define FIRMWARE_STUB(addr, name, vector, number) \
    GUEST_FUNCTION(addr, name) { firmware_jump(ctx, vector, number); }

FIRMWARE_STUB(0x800ac45c, fw_cache_flush, 0xa0, 0x44)
FIRMWARE_STUB(0x800b03ac, fw_gpu_send_word, 0xa0, 0x49)
FIRMWARE_STUB(0x800b3f90, fw_call_a72, 0xa0, 0x72)
FIRMWARE_STUB(0x800b3fc8, fw_heap_init, 0xa0, 0x39)
FIRMWARE_STUB(0x800b41ec, fw_call_a70, 0xa0, 0x70)
FIRMWARE_STUB(0x800b5730, fw_event_deliver, 0xb0, 0x07)
FIRMWARE_STUB(0x800af334, OpenEvent, 0xb0, 0x08)
FIRMWARE_STUB(0x800b9338, WaitEvent, 0xb0, 0x0a)
FIRMWARE_STUB(0x800b7ce0, fw_event_test, 0xb0, 0x0b)
FIRMWARE_STUB(0x800af324, fw_event_enable, 0xb0, 0x0c)
FIRMWARE_STUB(0x800b3fa8, ReturnFromException, 0xb0, 0x17)
FIRMWARE_STUB(0x800b3fb8, fw_entry_int_reset, 0xb0, 0x18)
FIRMWARE_STUB(0x800b3cd8, HookEntryInt, 0xb0, 0x19)
FIRMWARE_STUB(0x800b0f78, fw_vblank_autoack_set, 0xb0, 0x5b)
FIRMWARE_STUB(0x800b0f88, fw_counter_autoack_set, 0xc0, 0x0a)

GUEST_FUNCTION(0x800af354, interrupts_disable) { system_call(ctx, interrupts_disable::address, 1); }
GUEST_FUNCTION(0x800af344, interrupts_enable) { system_call(ctx, interrupts_enable::address, 2); }

GUEST_FUNCTION(0x800b03fc, video_mode_set) {
    charge(ctx, 5);
    ctx.v0() = video_mode_word(ctx);
    video_mode_word.set(ctx, ctx.a0());
}

GUEST_FUNCTION(0x800b0410, video_mode_get) {
    charge(ctx, 3);
    ctx.v0() = video_mode_word(ctx);
}

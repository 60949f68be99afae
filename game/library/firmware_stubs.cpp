/*
 * Carries calls from the game to the console firmware and keeps the video mode word. Each stub
 * goes through firmware_jump, which loads the function number and vector into registers and runs
 * the guest from that vector. The two interrupt routines use a system call instead, and the video
 * mode functions only touch a word in guest memory.
 */
#include "game/library/firmware_stubs.h"

#include "game/library/firmware_stub.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

u32 firmware_jump(guest_context& ctx, u32 vector, u32 number) {
    ctx.r[reg_t2] = vector;
    ctx.r[reg_t1] = number;
    charge(ctx, 3);
    // The target is passed in ctx.pc, so it must be set before the call; v0 is read only after the
    // firmware has run.
    ctx.pc = vector;
    call_guest_at_pc(ctx);
    return ctx.r[reg_v0];
}

namespace {
// a0 = number, then the system-call instruction at the routine's second word.
void system_call(guest_context& ctx, u32 routine, u32 number) {
    // This overwrites whatever the caller had in a0, unlike the stubs, which leave the argument
    // registers alone.
    ctx.r[reg_a0] = number;  // the system call reads its number in a0
    charge(ctx, 4);
    guest_syscall(ctx, routine + 4);
}
}  // namespace

// The stub hands its registers to the firmware as they are and returns the
// firmware's v0.
FIRMWARE_STUB(0x800ac45c, fw_cache_flush, () -> void, 0xa0, 0x44)
FIRMWARE_STUB(0x800b03ac, fw_gpu_send_word, (u32) -> void, 0xa0, 0x49)
FIRMWARE_STUB(0x800b3f90, fw_call_a72, () -> void, 0xa0, 0x72)
FIRMWARE_STUB(0x800b3fc8, fw_heap_init, (u32, u32) -> void, 0xa0, 0x39)
FIRMWARE_STUB(0x800b41ec, fw_call_a70, () -> void, 0xa0, 0x70)
FIRMWARE_STUB(0x800b5730, fw_event_deliver, (u32, u32) -> void, 0xb0, 0x07)
FIRMWARE_STUB_RESULT(0x800af334, OpenEvent, (u32, u32, u32, u32) -> s32, 0xb0, 0x08)
FIRMWARE_STUB_RESULT(0x800b9338, WaitEvent, (u32) -> u32, 0xb0, 0x0a)
FIRMWARE_STUB_RESULT(0x800b7ce0, fw_event_test, (u32) -> u32, 0xb0, 0x0b)
FIRMWARE_STUB_RESULT(0x800af324, fw_event_enable, (u32) -> u32, 0xb0, 0x0c)
FIRMWARE_STUB(0x800b3fa8, ReturnFromException, () -> void, 0xb0, 0x17)
FIRMWARE_STUB(0x800b3fb8, fw_entry_int_reset, () -> void, 0xb0, 0x18)
FIRMWARE_STUB(0x800b3cd8, HookEntryInt, (jump_buffer) -> void, 0xb0, 0x19)
FIRMWARE_STUB(0x800b0f78, fw_vblank_autoack_set, (u32) -> void, 0xb0, 0x5b)
FIRMWARE_STUB_RESULT(0x800b0f88, fw_counter_autoack_set, (u32, u32) -> u32, 0xc0, 0x0a)

GUEST_FUNCTION(0x800af354, interrupts_disable, () -> u32) {
    // The answer is the previous interrupt state, so a caller can tell whether to enable
    // interrupts again afterwards.
    system_call(ctx, interrupts_disable::address, 1);
    return ctx.r[reg_v0];
}
GUEST_FUNCTION(0x800af344, interrupts_enable, () -> void) { system_call(ctx, interrupts_enable::address, 2); }

GUEST_FUNCTION(0x800b03fc, video_mode_set, (u32 mode) -> u32) {
    charge(ctx, 5);
    // The old mode must be read before the store replaces it.
    const u32 previous = video_mode_word(ctx);
    video_mode_word.set(ctx, mode);
    return previous;
}

GUEST_FUNCTION(0x800b0410, video_mode_get, () -> u32) {
    charge(ctx, 3);
    return video_mode_word(ctx);
}

/*
 * Paces the game by the vertical blank. The set-up clears the counter and the callback slots; the
 * waits then poll that counter, which the interrupt advances, so they need interrupts running.
 * wait_vblank keeps the last count and the last horizontal-blank reading between calls and
 * measures each new wait from them. The frame tick hangs on callback slot 4 and counts on its own.
 */
#include "game/kernel/vblank.h"

#include "game/kernel/firmware_stubs.h"
#include "game/kernel/format.h"
#include "game/kernel/interrupts.h"
#include "game/library/library_calls.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_wait.h"

namespace {
constexpr int poll_cost = 6;  // guest instructions of one pass of the counter poll

u32 gpu_status(guest_context& ctx) { return guest_read32(ctx, guest_read32(ctx, gpu_status_register_word)); }

// The horizontal-blank count, read until two reads in a row agree.
u32 hblank_count(guest_context& ctx) {
    u32 reg = guest_read32(ctx, hblank_count_register_word);
    u32 a = guest_read32(ctx, reg), b;
    // Each mismatch makes the newer read the reference: reads of 7, 8, 8 give 8.
    while ((b = guest_read32(ctx, reg)) != a) {
        a = b;
        charge(ctx, 5);
    }
    return a;
}

s32 counter(guest_context& ctx) { return (s32)guest_read32(ctx, vblank_counter); }
}  // namespace

// A mode below 0 returns the counter and mode 1 the horizontal blanks since the last full wait,
// both without waiting. Mode 0 waits for the next blank. With a last count of 100, mode 2 waits
// for 101 and then for one blank more.
GUEST_FUNCTION(0x800a1758, wait_vblank) {
    s32 mode = (s32)ctx.a0();
    charge(ctx, 16);
    u32 status = gpu_status(ctx);
    (void)status;
    // The mask keeps the difference right when the 16-bit count wraps: 0x0005 after 0xfff0 gives
    // 0x15, or 21.
    u32 elapsed = (hblank_count(ctx) - guest_read32(ctx, vblank_last_hblank)) & 0xffff;
    if (mode < 0) {
        ctx.v0() = (u32)counter(ctx);
        return;
    }
    if (mode == 1) {
        ctx.v0() = elapsed;
        return;
    }
    s32 last = (s32)guest_read32(ctx, vblank_last_count);
    if (mode == 0)
        call<wait_vblank_count>(ctx, last, 0);
    else
        call<wait_vblank_count>(ctx, last + mode - 1, mode - 1);
    // Read before the last blank, so that the field bit is later compared with its value from
    // before that blank.
    status = gpu_status(ctx);
    call<wait_vblank_count>(ctx, counter(ctx) + 1, 1);
    if (status & 0x400000) {  // interlaced: wait for the field to change
        spin_wait(ctx, poll_cost, INT64_MAX,
                  [status](guest_context& c) { return ((gpu_status(c) ^ status) & 0x80000000u) != 0; });
    }
    guest_write32(ctx, vblank_last_count, (u32)counter(ctx));
    guest_write32(ctx, vblank_last_hblank, hblank_count(ctx));
    ctx.v0() = elapsed;
}

GUEST_FUNCTION(0x800a18d0, wait_vblank_count) {
    s32 target = (s32)ctx.a0();
    charge(ctx, 8);
    // The time-out counts down from a1 x 32768 and ends when it passes -1.
    s64 polls = (s64)(u32)(ctx.a1() * vblank_poll_unit) + 1;
    // A time-out of 0 still gives one poll, and 1 gives 32769.
    s64 used = spin_wait(ctx, poll_cost, polls, [target](guest_context& c) { return counter(c) >= target; });
    if (used < polls) return;
    call<debug_puts>(ctx, msg_vblank_timeout);
    call<fw_vblank_autoack_set>(ctx, 0);
    call<fw_counter_autoack_set>(ctx, 3, 0);
}

GUEST_FUNCTION(0x800b0df8, vblank_system_init) {
    charge(ctx, 12);
    guest_write32(ctx, guest_read32(ctx, vblank_counter_mode_word), 0x100);
    guest_write32(ctx, vblank_counter, 0);
    call_address(ctx, pad_lib::words_clear, vblank_callbacks, 8);
    // Goes in last, so that the interrupt finds the counter and the callback slots already
    // cleared.
    call<irq_callback_set>(ctx, 0, pad_lib::vblank_interrupt);
    ctx.v0() = pad_lib::vblank_callback_install;
}

GUEST_FUNCTION(0x800a7ed0, vblank_callback_set) {
    charge(ctx, 8);
    u32 setter = guest_read32(ctx, guest_read32(ctx, irq_service_table_word) + service_vblank_callback);
    ctx.v0() = call_address(ctx, setter, ctx.a0(), ctx.a1());
}

GUEST_FUNCTION(0x800a7e9c, vblank_callback4_set) {
    charge(ctx, 8);
    u32 setter = guest_read32(ctx, guest_read32(ctx, irq_service_table_word) + service_vblank_callback);
    ctx.v0() = call_address(ctx, setter, 4, ctx.a0());
}

GUEST_FUNCTION(0x800b0f98, frame_tick_start) {
    charge(ctx, 14);
    call<interrupts_disable>(ctx);
    call<vblank_callback4_set>(ctx, frame_tick::address);
    call<interrupts_enable>(ctx);
    guest_write32(ctx, frame_tick_count, 0);
    guest_write32(ctx, frame_tick_started, 1);
    // Keeps an address, not the value there: the first word of the table that the firmware word
    // points to, plus 136 bytes.
    guest_write32(ctx, frame_tick_thread_pc, guest_read32(ctx, guest_read32(ctx, firmware_thread_table_word)) + 136);
}

GUEST_FUNCTION(0x800b0fe4, frame_tick) {
    charge(ctx, 4);
    guest_write32(ctx, frame_tick_count, guest_read32(ctx, frame_tick_count) + 1);
}

#include "game/library/vblank.h"

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/interrupts.h"
#include "game/library/pad_lib.h"
#include "game/records/irq_service_table.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_wait.h"

namespace {
constexpr int poll_cost = 6;  // guest instructions of one pass of the counter poll

// The GPU status and horizontal-blank registers are hardware registers named
// by words of the executable: no record applies.
u32 gpu_status(guest_context& ctx) { return guest_read32(ctx, gpu_status_register_word(ctx)); }

// The horizontal-blank count, read until two reads in a row agree.
u32 hblank_count(guest_context& ctx) {
    u32 reg = hblank_count_register_word(ctx);
    u32 a = guest_read32(ctx, reg), b;
    while ((b = guest_read32(ctx, reg)) != a) {
        a = b;
        charge(ctx, 5);
    }
    return a;
}

// The interrupt service table's vertical-blank callback setter.
u32 callback_setter(guest_context& ctx) { return irq_service_table(ctx, irq_service_table_word(ctx)).vblank_callback_setter(); }
}  // namespace

GUEST_FUNCTION(0x800a1758, wait_vblank, (s32 mode) -> u32) {
    charge(ctx, 16);
    u32 status = gpu_status(ctx);
    (void)status;
    u32 elapsed = (hblank_count(ctx) - vblank_last_hblank(ctx)) & 0xffff;
    if (mode < 0) return (u32)vblank_counter(ctx);
    if (mode == 1) return elapsed;
    s32 last = vblank_last_count(ctx);
    if (mode == 0)
        call<wait_vblank_count>(ctx, last, 0);
    else
        call<wait_vblank_count>(ctx, last + mode - 1, mode - 1);
    status = gpu_status(ctx);
    call<wait_vblank_count>(ctx, vblank_counter(ctx) + 1, 1);
    if (status & 0x400000) {  // interlaced: wait for the field to change
        spin_wait(ctx, poll_cost, INT64_MAX,
                  [status](guest_context& c) { return ((gpu_status(c) ^ status) & 0x80000000u) != 0; });
    }
    vblank_last_count.set(ctx, vblank_counter(ctx));
    vblank_last_hblank.set(ctx, hblank_count(ctx));
    return elapsed;
}

GUEST_FUNCTION(0x800a18d0, wait_vblank_count, (s32 target, u32 timeout) -> void) {
    charge(ctx, 8);
    // The time-out counts down from timeout x 32768 and ends when it passes -1.
    s64 polls = (s64)(u32)(timeout * vblank_poll_unit) + 1;
    s64 used = spin_wait(ctx, poll_cost, polls, [target](guest_context& c) { return vblank_counter(c) >= target; });
    if (used < polls) return;
    call<debug_puts>(ctx, msg_vblank_timeout);
    call<fw_vblank_autoack_set>(ctx, 0);
    call<fw_counter_autoack_set>(ctx, 3, 0);
}

GUEST_FUNCTION(0x800b0df8, vblank_system_init, () -> u32) {
    charge(ctx, 12);
    guest_write32(ctx, vblank_counter_mode_word(ctx), 0x100);  // a hardware register named by address
    vblank_counter.set(ctx, 0);
    call<words_clear>(ctx, vblank_callbacks.address, vblank_callbacks.count);
    call<irq_callback_set>(ctx, 0, vblank_interrupt::address);
    return vblank_callback_install::address;
}

GUEST_FUNCTION(0x800a7ed0, vblank_callback_set, (u32 slot, u32 routine) -> u32) {
    charge(ctx, 8);
    return call_address(ctx, callback_setter(ctx), slot, routine);
}

GUEST_FUNCTION(0x800a7e9c, vblank_callback4_set, (u32 routine) -> u32) {
    charge(ctx, 8);
    return call_address(ctx, callback_setter(ctx), 4, routine);
}

GUEST_FUNCTION(0x800b0f98, frame_tick_start, () -> void) {
    charge(ctx, 14);
    call<interrupts_disable>(ctx);
    call<vblank_callback4_set>(ctx, frame_tick::address);
    call<interrupts_enable>(ctx);
    frame_tick_count.set(ctx, 0);
    frame_tick_started.set(ctx, 1);
    // The firmware's current thread record; its saved pc is 136 bytes in.
    frame_tick_thread_pc.set(ctx, guest_read32(ctx, firmware_thread_table_word(ctx)) + 136);
}

GUEST_FUNCTION(0x800b0fe4, frame_tick, () -> void) {
    charge(ctx, 4);
    frame_tick_count.set(ctx, frame_tick_count(ctx) + 1);
}

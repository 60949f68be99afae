#include "game/library/interrupts.h"

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/vblank.h"
#include "game/records/jump_buffer.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// B(56h) answers the firmware's C0 table; this entry is its exception handler.
constexpr u32 firmware_c0_exception_entry = 6;

// The register addresses are words of the executable; the interrupt status and
// mask registers are used as 16-bit values, the DMA registers as 32-bit ones.
u32 status_read(guest_context& ctx) { return guest_read16(ctx, irq_status_register_word(ctx)); }
// In this register a written 0 acknowledges a line and a written 1 leaves it alone.
void status_write(guest_context& ctx, u32 v) { guest_write16(ctx, irq_status_register_word(ctx), v); }
u32 mask_read(guest_context& ctx) { return guest_read16(ctx, irq_mask_register_word(ctx)); }
void mask_write(guest_context& ctx, u32 v) { guest_write16(ctx, irq_mask_register_word(ctx), v); }
u32 dma_control_read(guest_context& ctx) { return guest_read32(ctx, dma_control_register_word(ctx)); }
void dma_control_write(guest_context& ctx, u32 v) { guest_write32(ctx, dma_control_register_word(ctx), v); }
u32 dma_irq_read(guest_context& ctx) { return guest_read32(ctx, dma_interrupt_register_word(ctx)); }
void dma_irq_write(guest_context& ctx, u32 v) { guest_write32(ctx, dma_interrupt_register_word(ctx), v); }

bool initialised(guest_context& ctx) { return irq_env(ctx).initialised() != 0; }

irq_service_table services(guest_context& ctx) { return irq_service_table(ctx, irq_service_table_word(ctx)); }

// Steps of interrupts_start after the jump buffer is taken; its result.
u32 start_after_buffer(guest_context& ctx) {
    irq_environment env = irq_env(ctx);
    // The saved stack pointer is replaced before the hook is set, so dispatch runs on its own
    // stack and not on that of the interrupted code.
    env.dispatch_buffer().set_sp(irq_stack_top);
    call<HookEntryInt>(ctx, env.dispatch_buffer().at);
    // The flag goes up before the two subsystem starts because irq_handler_install ignores
    // requests while it is clear.
    env.set_initialised(1);
    // Each start routine returns the address of its callback setter: dma_interrupts_start answers
    // with dma_callback_install, which dma_callback_set then reaches through the table.
    services(ctx).set_vblank_callback_setter(call<vblank_system_init>(ctx));
    services(ctx).set_dma_callback_setter(call<dma_interrupts_start>(ctx));
    call<fw_call_a72>(ctx);
    call<interrupts_enable>(ctx);
    return irq_env.address;
}

// The words cleared are a plain table of words: no record applies.
void clear_words(guest_context& ctx, u32 a, u32 count) {
    charge(ctx, 4);
    for (u32 n = count; n != 0; --n, a += 4) {
        guest_write32(ctx, a, 0);
        charge(ctx, 4);
    }
}
}  // namespace

GUEST_FUNCTION(0x800a7e0c, interrupt_system_init, () -> u32) {
    charge(ctx, 8);
    return call_address(ctx, services(ctx).start(), 0, 0);
}

GUEST_FUNCTION(0x800a7e3c, irq_callback_set, (u32 line, u32 handler) -> u32) {
    charge(ctx, 8);
    return call_address(ctx, services(ctx).irq_handler_setter(), line, handler);
}

GUEST_FUNCTION(0x800a7e6c, dma_callback_set, (u32 channel, u32 callback) -> u32) {
    charge(ctx, 8);
    return call_address(ctx, services(ctx).dma_callback_setter(), channel, callback);
}

GUEST_FUNCTION(0x800a7f00, in_interrupt, () -> u32) {
    charge(ctx, 3);
    return irq_env(ctx).in_interrupt();
}

GUEST_FUNCTION(0x800a7f10, irq_mask_set, (u32 mask) -> u32) {
    charge(ctx, 6);
    u32 previous = mask_read(ctx);
    mask_write(ctx, mask);
    return previous;
}

GUEST_FUNCTION(0x800a7f28, interrupts_start, () -> u32) {
    charge(ctx, 16);
    if (initialised(ctx)) return 0;
    // With the mask at 0, the value read back and written to the status register is 0 as well,
    // which acknowledges any line left pending.
    mask_write(ctx, 0);
    status_write(ctx, mask_read(ctx));
    // Each channel's four bits become 3: priority 3 with the enable bit off.
    dma_control_write(ctx, 0x33333333);
    call<env_words_clear>(ctx, irq_env.address, irq_environment::record_size / 4);
    // The buffer records the instruction after this call: the firmware resumes
    // it there with v0 = 1 on every interrupt.
    ctx.ra() = interrupts_start_resume::address;
    // The direct call answers 0 and start-up goes on; a nonzero answer means an interrupt has
    // resumed the saved registers.
    if (call<jump_buffer_save>(ctx, irq_env(ctx).dispatch_buffer()) != 0) {
        call<interrupt_dispatch>(ctx);
        return ctx.r[reg_v0];  // ReturnFromException does not come back here on the console
    }
    return start_after_buffer(ctx);
}

// This is the tail of interrupts_start as a routine of its own, because the resume address held in
// the buffer must be one that can be entered directly.
GUEST_FUNCTION(0x800a7f90, interrupts_start_resume, () -> u32) {
    charge(ctx, 2);
    // The jump buffer resumes here with jump_buffer_save's answer in v0.
    if (ctx.r[reg_v0] != 0) {
        call<interrupt_dispatch>(ctx);
        return ctx.r[reg_v0];  // ReturnFromException does not come back here on the console
    }
    return start_after_buffer(ctx);
}

GUEST_FUNCTION(0x800a8000, interrupt_dispatch, () -> void) {
    charge(ctx, 12);
    if (!initialised(ctx)) {
        call<print_formatted>(ctx, msg_irq_before_init, status_read(ctx));
        call<ReturnFromException>(ctx);
        return;
    }
    irq_environment env = irq_env(ctx);
    env.set_in_interrupt(1);
    // A line counts only if it is raised, unmasked and enabled in the environment.
    auto pending_now = [&] { return status_read(ctx) & mask_read(ctx) & env.enabled(); };
    // The status is read again after each pass, so a line raised while handlers run is served
    // before the return to the interrupted code.
    for (u32 pending = pending_now(); pending != 0; pending = pending_now()) {
        for (u32 n = 0; n < irq_environment::line_count && (pending >> n) != 0; ++n) {
            charge(ctx, 8);
            if (!(pending & (1u << n))) continue;
            status_write(ctx, ~(1u << n) & 0xffff);  // acknowledges line n alone
            if (u32 handler = env.handlers(n)) call_address(ctx, handler);
        }
    }
    // What remains is unmasked but not enabled in the environment, so no handler will clear it.
    if ((status_read(ctx) & mask_read(ctx)) != 0) {
        s32 before = irq_stray_count(ctx);
        irq_stray_count.set(ctx, before + 1);
        // The count covers consecutive dispatches, since one without strays resets it. The 2050th
        // in a row finds 2049 here, prints the message and acknowledges everything.
        if (before > 2048) {
            call<print_formatted>(ctx, msg_irq_stray, status_read(ctx), mask_read(ctx));
            irq_stray_count.set(ctx, 0);
            status_write(ctx, 0);
        }
    } else {
        irq_stray_count.set(ctx, 0);
    }
    // This has to precede ReturnFromException, which does not come back on the console.
    env.set_in_interrupt(0);
    call<ReturnFromException>(ctx);
}

GUEST_FUNCTION(0x800a81d0, irq_handler_install, (u32 line, u32 handler) -> u32) {
    irq_environment env = irq_env(ctx);
    charge(ctx, 16);
    u32 previous = env.handlers(line);
    // A refusal before initialisation also returns the current handler, so the result alone does
    // not tell the caller whether the change was made.
    if (previous == handler || !initialised(ctx)) return previous;
    // The mask is read before it is zeroed and written back last, so no interrupt is delivered
    // while the handler and the enabled bits disagree.
    u32 new_mask = mask_read(ctx);
    mask_write(ctx, 0);
    env.set_handlers(line, handler);
    u32 bit = guest_sll(1, line);
    u32 enabled = env.enabled();
    if (handler) {
        enabled |= bit;
        new_mask |= bit;
    } else {
        enabled &= ~bit;
        new_mask &= ~bit;
    }
    env.set_enabled((u16)enabled);
    // The firmware stops acknowledging a line while the game handles it.
    u32 firmware_acks = handler == 0 ? 1 : 0;
    switch (line) {
    case 0:
        call<fw_vblank_autoack_set>(ctx, firmware_acks);
        call<fw_counter_autoack_set>(ctx, 3, firmware_acks);
        break;
    case 4: call<fw_counter_autoack_set>(ctx, 0, firmware_acks); break;
    case 5: call<fw_counter_autoack_set>(ctx, 1, firmware_acks); break;
    case 6: call<fw_counter_autoack_set>(ctx, 2, firmware_acks); break;
    default: break;
    }
    mask_write(ctx, new_mask);
    return previous;
}

GUEST_FUNCTION(0x800a8318, interrupts_stop, () -> u32) {
    charge(ctx, 16);
    if (!initialised(ctx)) return 0;
    // Interrupts stay disabled on return; interrupts_restart enables them again.
    call<interrupts_disable>(ctx);
    irq_environment env = irq_env(ctx);
    // Both values must be saved before the writes below destroy them.
    env.set_saved_mask((u16)mask_read(ctx));
    env.set_saved_dma(dma_control_read(ctx));
    mask_write(ctx, 0);
    status_write(ctx, mask_read(ctx));
    dma_control_write(ctx, dma_control_read(ctx) & 0x77777777);  // every channel's enable bit off
    call<fw_entry_int_reset>(ctx);
    // Handlers and enabled lines stay in the record for interrupts_restart, but
    // irq_handler_install refuses changes until then.
    env.set_initialised(0);
    return irq_env.address;
}

GUEST_FUNCTION(0x800a83b8, interrupts_restart, () -> u32) {
    charge(ctx, 14);
    if (initialised(ctx)) return 0;
    irq_environment env = irq_env(ctx);
    // The buffer saved by interrupts_start is used again, so this works only after a start and a
    // stop. The hook is in place before the mask lets any line through.
    call<HookEntryInt>(ctx, env.dispatch_buffer());
    env.set_initialised(1);
    mask_write(ctx, env.saved_mask());
    dma_control_write(ctx, env.saved_dma());
    call<interrupts_enable>(ctx);
    return irq_env.address;
}

GUEST_FUNCTION(0x800a8430, env_words_clear, (u32 address, u32 count) -> void) { clear_words(ctx, address, count); }
GUEST_FUNCTION(0x800b3f60, table_words_clear, (u32 address, u32 count) -> void) { clear_words(ctx, address, count); }

// Saves the registers that a called function must preserve, so resuming them looks like a second
// return from this call. The caller chooses the resume point by setting ra beforehand.
GUEST_FUNCTION(0x800b3c9c, jump_buffer_save, (jump_buffer b) -> u32) {
    charge(ctx, 14);
    b.set_ra(ctx.ra());
    b.set_sp(ctx.sp());
    b.set_fp(ctx.r[reg_fp]);
    for (u32 i = 0; i < 8; ++i) b.set_s(i, ctx.r[reg_s0 + i]);
    b.set_gp(ctx.gp());
    return 0;
}

GUEST_FUNCTION(0x800b3ce8, dma_interrupts_start, () -> u32) {
    charge(ctx, 10);
    call<table_words_clear>(ctx, dma_callbacks.address, dma_callbacks.count);
    dma_irq_write(ctx, 0);
    call<irq_callback_set>(ctx, 3, dma_interrupt_handler::address);
    return dma_callback_install::address;
}

GUEST_FUNCTION(0x800b3eb4, dma_callback_install, (u32 channel, u32 callback) -> u32) {
    charge(ctx, 14);
    u32 previous = dma_callbacks(ctx, channel);
    if (previous == callback) return previous;
    dma_callbacks.set(ctx, channel, callback);
    // Zeros in bits 24-31 leave pending channel flags unacknowledged.
    u32 bit = guest_sll(1, 16 + channel);
    // Bit 23 is the master enable and stays set even when a callback is removed. From a register
    // of 0, channel 2 gives 0x840000 on install and 0x800000 after removal.
    u32 reg = (dma_irq_read(ctx) & 0xffffff) | 0x800000;
    dma_irq_write(ctx, callback ? (reg | bit) : (reg & ~bit));
    return previous;
}

GUEST_FUNCTION(0x800b3d34, dma_interrupt_handler, () -> void) {
    charge(ctx, 10);
    // Bits 24 to 30 are the channel flags; reading them again picks up transfers that finish while
    // callbacks run.
    for (u32 flags = (dma_irq_read(ctx) >> 24) & 0x7f; flags != 0; flags = (dma_irq_read(ctx) >> 24) & 0x7f) {
        for (u32 c = 0; c < dma_channel_count; ++c) {
            charge(ctx, 8);
            if (!(flags & (1u << c))) continue;
            // A written 1 clears a flag here, the opposite of the interrupt status register. With
            // channels 2 and 3 pending, 0x8c8c0000 is written back as 0x048c0000, which leaves
            // channel 3 pending. A channel without a callback is acknowledged too, otherwise the
            // outer loop would not end.
            dma_irq_write(ctx, dma_irq_read(ctx) & (0xffffffu | (1u << (24 + c))));  // acknowledges channel c
            if (u32 callback = dma_callbacks(ctx, c)) call_address(ctx, callback);
        }
    }
    u32 reg = dma_irq_read(ctx);
    // A top byte of 0x80 is the summary bit with no channel flag to account for it.
    if ((reg >> 24) == 0x80 || (reg & 0x8000)) {
        call<print_formatted>(ctx, msg_dma_error, reg);
        u32 blocks = dma_channel_blocks_word(ctx);
        // The first word of each channel's 16-byte block of hardware registers.
        for (u32 c = 0; c < dma_channel_count; ++c)
            call<print_formatted>(ctx, msg_dma_channel, c, guest_read32(ctx, blocks + 16 * c));
    }
}

GUEST_FUNCTION(0x800b4034, firmware_exception_patch, () -> void) {
    charge(ctx, 20);
    exception_patch_saved_ra.set(ctx, ctx.ra());
    // The handler must not run while its instructions are being replaced.
    call<interrupts_disable>(ctx);
    ctx.r[reg_t2] = 0xb0;
    ctx.r[reg_t1] = 0x56;
    // Firmware calls through 0xb0 take the function number in t1 and answer in v0.
    call_guest(ctx, 0xb0);
    // B(56h) answers the firmware's table of handler addresses (plain words);
    // the words patched are instructions starting 40 bytes into the handler.
    u32 at = guest_read32(ctx, ctx.r[reg_v0] + 4 * firmware_c0_exception_entry) + 40;
    // The words are all compared before any is written, so a firmware with a different handler is
    // left untouched, as is one already patched if the two tables differ.
    bool expected = true;
    for (u32 i = 0; i < exception_patch_expected.count; ++i) {
        charge(ctx, 6);
        if (guest_read32(ctx, at + 4 * i) != exception_patch_expected(ctx, i)) expected = false;
    }
    if (expected)
        for (u32 i = 0; i < exception_patch_replacement.count; ++i)
            guest_write32(ctx, at + 4 * i, exception_patch_replacement(ctx, i));
    // The instruction cache may still hold the old words, so it is flushed before interrupts can
    // enter the handler.
    call<fw_cache_flush>(ctx);
    call<interrupts_enable>(ctx);
    ctx.ra() = exception_patch_saved_ra(ctx);
}

/*
 * Clears the zeroed data area, sets up the stack, global pointer and heap, and runs the game's
 * main routine as a guest call. It also runs lists of function addresses and brings up the
 * memory-card firmware, where initialisation comes before the start and the patches go in with
 * interrupts disabled.
 */
#include "game/kernel/startup.h"

#include "game/library/firmware_stubs.h"
#include "game/library/vblank.h"
#include "game/library/pad_lib.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

GUEST_FUNCTION(0x800a8454, start_up, () -> void) {
    charge(ctx, 20);
    u32 a = bss_start;  // the zeroed data area is plain words
    do {
        guest_write32(ctx, a, 0);
        a += 4;
        charge(ctx, 4);
    } while (a < bss_end);
    u32 top = memory_top_word(ctx);
    ctx.sp() = (top - 16) | 0x80000000u;
    // The constant is the physical address of bss_end plus 16. With a top of 0x200000 and a stack
    // of 0x8000 bytes, the heap gets 0xf21b4 bytes and ends just below the stack's share.
    u32 heap_size = top - stack_size_word(ctx) - 0x105e4c;
    heap_length_word.set(ctx, heap_size);
    heap_start_word.set(ctx, bss_end);
    // This word lies inside the area cleared above, so it can only be saved after the loop.
    start_up_saved_ra.set(ctx, ctx.ra());
    ctx.r[reg_fp] = ctx.sp();
    ctx.gp() = game_gp;
    call<fw_heap_init>(ctx, firmware_heap_start, heap_size);
    call_guest(ctx, start_up_main);  // the game's main, by its address: it lives above this layer
    call<function_list_run>(ctx, constructor_list, constructor_list);  // the destructors: none
    guest_break(ctx, start_up_break);
    ctx.ra() = start_up_saved_ra(ctx);
}

GUEST_FUNCTION(0x800a8514, static_init_run_once, () -> void) {
    charge(ctx, 8);
    if (constructors_run_word(ctx) != 0) return;
    // Set before the list runs, so a call made from a constructor returns at once.
    constructors_run_word.set(ctx, 1);
    call<function_list_run>(ctx, constructor_list, constructor_list);
}

GUEST_FUNCTION(0x800b3fd8, function_list_run, (u32 first, u32 end) -> void) {
    charge(ctx, 6);
    // The list is plain words, each a function address or 0.
    for (u32 a = first; a < end; a += 4) {
        charge(ctx, 6);
        u32 w = guest_read32(ctx, a);
        if (w) call_address(ctx, w);
    }
}

GUEST_FUNCTION(0x800a8d6c, firmware_setup, (u32 pad_request) -> void) {
    charge(ctx, 8);
    call<card_firmware_init>(ctx, pad_request);
    call<card_firmware_start>(ctx);
    call<fw_call_a70>(ctx);
}

GUEST_FUNCTION(0x800b4114, card_firmware_init, (u32 request) -> u32) {
    charge(ctx, 16);
    call<fw_vblank_autoack_set>(ctx, 0);
    call<wait_vblank>(ctx, 0);
    u32 were_enabled = call<interrupts_disable>(ctx);
    if (call<card_pad_option_get>(ctx) == 0) request = 0;
    call<fw_card_init>(ctx, request);
    call<firmware_low_routine_install>(ctx);
    call<firmware_exception_hook_patch>(ctx);
    call<firmware_pad_routine_patch>(ctx);
    call<firmware_pad_routine_nop>(ctx);
    // Interrupts come back on only if they were on at entry, so a caller that had disabled them
    // keeps them off.
    if (were_enabled == 1) call<interrupts_enable>(ctx);
    return 1;
}

GUEST_FUNCTION(0x800b41a4, card_firmware_start, () -> u32) {
    charge(ctx, 12);
    u32 were_enabled = call<interrupts_disable>(ctx);
    call<fw_card_start>(ctx);
    call<fw_vblank_autoack_set>(ctx, 0);
    if (were_enabled == 1) call<interrupts_enable>(ctx);
    return 0;
}

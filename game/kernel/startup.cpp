#include "game/kernel/startup.h"

#include "game/kernel/firmware_stubs.h"
#include "game/kernel/game_globals.h"
#include "game/kernel/vblank.h"
#include "game/library/library_calls.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

GUEST_FUNCTION(0x800a8454, start_up) {
    charge(ctx, 20);
    u32 a = bss_start;
    do {
        guest_write32(ctx, a, 0);
        a += 4;
        charge(ctx, 4);
    } while (a < bss_end);
    u32 top = guest_read32(ctx, memory_top_word);
    ctx.sp() = (top - 16) | 0x80000000u;
    u32 heap_size = top - guest_read32(ctx, stack_size_word) - 0x105e4c;
    guest_write32(ctx, heap_length_word, heap_size);
    guest_write32(ctx, heap_start_word, bss_end);
    guest_write32(ctx, start_up_saved_ra, ctx.ra());
    ctx.r[reg_fp] = ctx.sp();
    ctx.gp() = game_gp;
    call<fw_heap_init>(ctx, firmware_heap_start, heap_size);
    call_address(ctx, game_flow::game_main);
    call<function_list_run>(ctx, constructor_list, constructor_list);  // the destructors: none
    guest_break(ctx, start_up_break);
    ctx.ra() = guest_read32(ctx, start_up_saved_ra);
}

GUEST_FUNCTION(0x800a8514, static_init_run_once) {
    charge(ctx, 8);
    if (guest_read32(ctx, constructors_run_word) != 0) return;
    guest_write32(ctx, constructors_run_word, 1);
    call<function_list_run>(ctx, constructor_list, constructor_list);
}

GUEST_FUNCTION(0x800b3fd8, function_list_run) {
    u32 end = ctx.a1();
    charge(ctx, 6);
    for (u32 a = ctx.a0(); a < end; a += 4) {
        charge(ctx, 6);
        u32 w = guest_read32(ctx, a);
        if (w) call_address(ctx, w);
    }
}

GUEST_FUNCTION(0x800a8d6c, firmware_setup) {
    charge(ctx, 8);
    call<card_firmware_init>(ctx, ctx.a0());
    call<card_firmware_start>(ctx);
    call<fw_call_a70>(ctx);
}

GUEST_FUNCTION(0x800b4114, card_firmware_init) {
    u32 request = ctx.a0();
    charge(ctx, 16);
    call<fw_vblank_autoack_set>(ctx, 0);
    call<wait_vblank>(ctx, 0);
    u32 were_enabled = call<interrupts_disable>(ctx);
    if (call_address(ctx, pad_lib::card_pad_option_get) == 0) request = 0;
    call_address(ctx, pad_lib::fw_card_init, request);
    call_address(ctx, pad_lib::firmware_low_routine_install);
    call_address(ctx, pad_lib::firmware_exception_hook_patch);
    call_address(ctx, pad_lib::firmware_pad_routine_patch);
    call_address(ctx, pad_lib::firmware_pad_routine_nop);
    if (were_enabled == 1) call<interrupts_enable>(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(0x800b41a4, card_firmware_start) {
    charge(ctx, 12);
    u32 were_enabled = call<interrupts_disable>(ctx);
    call_address(ctx, pad_lib::fw_card_start);
    call<fw_vblank_autoack_set>(ctx, 0);
    if (were_enabled == 1) call<interrupts_enable>(ctx);
    ctx.v0() = 0;
}

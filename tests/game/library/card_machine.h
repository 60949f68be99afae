// A machine whose card library runs on the emulated memory card: the
// executable's card data in place and the vertical blank running the card
// manager's step, as the game's vertical-blank callback slot 7 does.
#pragma once
#include "game/library/card_manager.h"
#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/vblank.h"
#include "runtime/core/events.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/gpu.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

inline void vblank_to_card_step(guest_context& ctx) {
    irq_stat &= ~1u;
    call<card_vblank_step>(ctx);
}

// Everything but starting the manager; returns the stand-in of the console
// messages.
inline guest_stub& card_library_prepare(guest_context& ctx) {
    ctx.sp() = 0x801ff000;
    firmware_init_ram(ctx);
    poke_string(card_path_template, "bu00:");
    poke_string(card_delete_path_template, "bu00:");
    for (u32 i = 0; i < card_load_dir_table.count; ++i) card_load_dir_table.set(ctx, i, 0x800acbf4);
    const u32 blocks[][2] = {{0, 0x800ac9a4}, {1, 0x800ac9dc}, {10, 0x800ac9f0}, {21, 0x800aca68},
                             {30, 0x800aca88}, {31, 0x800acaac}, {50, 0x800acbac}};
    for (auto b : blocks) card_load_dir_table.set(ctx, b[0], b[1]);
    stub_at<vblank_callback_set>();
    guest_stub& prints = stub_at<print_formatted>();
    gpu_init();  // vertical blanks from the scanline clock
    interrupt_entry = vblank_to_card_step;
    irq_mask = 1;
    ctx.cop0[cop0_sr] |= 0x401;
    return prints;
}

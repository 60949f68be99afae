// The controller library's start-up as the game runs it, on program data
// seeded the way the executable holds it.
#pragma once
#include <gtest/gtest.h>

#include "game/library/pad_driver.h"
#include "game/library/pad_lib.h"
#include "runtime/core/events.h"
#include "runtime/devices/pad_input.h"
#include "tests/support/fresh_machine.h"

constexpr u32 button_up = 0x1000, button_cross = 0x4000, button_start = 0x0008, button_l2 = 0x0001;
constexpr u32 own_map = 0x80120000;

// The executable's data the library reads: register words, serviced ports,
// the step table, the decoder table, the default button map and the
// alignment table.
inline void seed_program_data(guest_context& ctx) {
    pad_driver_globals d = pad_driver(ctx);
    d.set_irq_register_word(0x1f801070);
    d.set_serial_register_word(0x1f801040);
    pad_serial_control_word.set(ctx, 0x1f801040);
    pad_irq_register_word.set(ctx, 0x1f801070);
    d.set_first_port(0);
    d.set_last_port(1);
    const u32 steps[5] = {pad_step_address::address, pad_step_command::address, pad_step_identify::address,
                          pad_step_marker::address, pad_step_data::address};
    for (u32 i = 0; i < 5; ++i) d.set_step_table(i, steps[i]);
    d.chain().set_handler(pad_vblank_handler::address);
    d.chain().set_verifier(pad_vblank_test::address);
    // Types 1 to 7: mouse, flag only, none, then buttons.
    const u32 decoders[7] = {pad_decoder_mouse, pad_decoder_flag, pad_decoder_none, pad_decoder_buttons,
                             pad_decoder_buttons, pad_decoder_buttons, pad_decoder_buttons};
    for (u32 i = 0; i < 7; ++i) pad_decoders.set(ctx, i, decoders[i]);
    const u16 map[] = {button_up, button_cross, button_start | button_l2, 0};
    for (u32 i = 0; i < 4; ++i) guest_write16(ctx, pad_default_button_map + 2 * i, map[i]);
    const u8 align[6] = {0, 1, 0xff, 0xff, 0xff, 0xff};
    for (u32 i = 0; i < 6; ++i) guest_write8(ctx, pad_alignment_table + i, align[i]);
}

struct pad_machine : fresh_machine {
    pad_machine(u32 map = 0) {
        ctx.sp() = 0x801ff000;
        pad_poll_source = nullptr;
        pad_input_reset();
        seed_program_data(ctx);
        EXPECT_EQ(call<pad_init>(ctx, map), 1u);
        ctx.cop0[cop0_sr] |= 0x401;
    }
    // One vertical blank through the firmware's interrupt chain, then the
    // game's per-frame decode.
    void frame() {
        raise_irq(irq_vblank);
        run_events(ctx);
        irq_stat &= ~1u;  // the game's dispatcher acknowledges the line
        call<pad_update>(ctx);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    pad_port_record port(u32 p) { return pad_ports(ctx, p); }
    pad_record record(u32 i) { return pad_records(ctx, i); }
};

// A machine for the disc and sound library tests: the game's interrupt system
// on the real interrupt controller (vertical blank counted by a stand-in of
// the line-0 handler), the executable's register words pointed at the real
// CD-ROM drive, sound chip and DMA registers, and the drive's command tables.
#pragma once
#include <string>

#include "game/library/interrupts.h"
#include "game/library/vblank.h"
#include "game/library/cd_lib.h"
#include "game/library/pad_lib.h"
#include "game/library/sound_lib.h"
#include "runtime/devices/disc.h"
#include "runtime/graphics/gpu.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

// Joined with append, not `+`: g++ 12 takes the move of a `+` result for a write out of bounds (false).
inline std::string test_disc(const char* name) { return std::string(QEL_TEST_DISC_DIR).append("/").append(name); }

struct disc_sound_machine {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    static constexpr u32 service_table = 0x80190100;

    disc_sound_machine() {
        ctx.sp() = 0x801ff000;
        gpu_init();  // scanlines, and with them the vertical blank
        irq_status_register_word.set(ctx, 0x1f801070);
        irq_mask_register_word.set(ctx, 0x1f801074);
        dma_control_register_word.set(ctx, 0x1f8010f0);
        dma_interrupt_register_word.set(ctx, 0x1f8010f4);
        irq_service_table_word.set(ctx, service_table);
        irq_service_table services(ctx, service_table);
        services.set_irq_handler_setter(irq_handler_install::address);
        services.set_start(interrupts_start::address);
        vblank_counter_mode_word.set(ctx, 0x80190200);
        stub_at<words_clear>();
        stub_at<vblank_interrupt>([](guest_context& c) { vblank_counter.set(c, vblank_counter(c) + 1); });

        // CD-ROM drive.
        cd_index_register_word.set(ctx, 0x1f801800);
        cd_register1_word.set(ctx, 0x1f801801);
        cd_register2_word.set(ctx, 0x1f801802);
        cd_register3_word.set(ctx, 0x1f801803);
        cd_memory_control_word.set(ctx, 0x1f801020);
        cd_sound_registers_word.set(ctx, 0x1f801c00);
        const u32 transfer[8] = {0x1f801800, 0x1f801803, 0x1f801020, 0x1f801018,
                                 0x1f8010f0, 0x1f8010b8, 0x1f8010b0, 0x1f8010b4};
        for (u32 i = 0; i < 8; ++i) {
            cd_transfer_registers.set(ctx, i, transfer[i]);
            cd_chopped_transfer_registers.set(ctx, i, transfer[i]);
        }
        cd_dma_channel_control_word.set(ctx, 0x1f8010b8);
        for (u32 c = 0; c < cd_command_table_size; ++c) cd_command_status_ack.set(ctx, c, 1);
        cd_command_status_ack.set(ctx, 0x10, 0);  // header answers
        cd_command_status_ack.set(ctx, 0x11, 0);
        cd_command_parameter_count.set(ctx, 0x02, 3);
        cd_command_parameter_count.set(ctx, 0x0d, 2);
        cd_command_parameter_count.set(ctx, 0x0e, 1);
        for (u32 c : {0x07u, 0x08u, 0x09u, 0x0au, 0x15u, 0x16u, 0x1au}) cd_command_has_completion.set(ctx, c, 1);
        for (u32 c : {0x03u, 0x06u, 0x09u, 0x1bu}) cd_command_clears_ready.set(ctx, c, 1);
        for (u32 c : {0x03u, 0x06u, 0x15u, 0x16u, 0x1bu}) cd_command_takes_position.set(ctx, c, 1);
        poke_string(cd_standard_identifier, "CD001");
        poke_string(cd_self_name, ".");
        poke_string(cd_parent_name, "..");

        // Sound chip and DMA channel 4.
        spu_registers_word.set(ctx, 0x1f801c00);
        spu_dma_base_word.set(ctx, 0x1f8010c0);
        spu_dma_block_word.set(ctx, 0x1f8010c4);
        spu_dma_channel_word.set(ctx, 0x1f8010c8);
        spu_dma_control_word.set(ctx, 0x1f8010f0);
        spu_bus_timing_word.set(ctx, 0x1f801014);
        for (u32 i = 0; i < 16; ++i) guest_write8(ctx, spu_start_block + i, (u8)(0xa0 + i));
    }

    // The drive with the test disc and the library started on it.
    bool start_drive(const char* disc = "testdisc.cue") {
        return disc_open(test_disc(disc).c_str()) && call<cd_init>(ctx) == 1;
    }
};

// A machine for the graphics library tests: the real GPU front end drawing
// through the recording backend, the library's register words, routine table
// and tables seeded as the executable holds them, and the game's interrupt
// system started on the real interrupt controller, so DMA completions reach
// the library's callbacks.
#pragma once
#include <vector>

#include "game/library/firmware_stubs.h"
#include "game/library/interrupts.h"
#include "game/library/vblank.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/records/irq_service_table.h"
#include "runtime/core/events.h"
#include "runtime/graphics/gpu.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/guest_stub.h"
#include "tests/support/recording_backend.h"

// The GPU device's reset shares its name with the library's routine.
using gpu_library_reset = struct gpu_reset;

struct gpu_library_machine : gpu_machine {
    static constexpr u32 trace_routine = 0x80180000;  // the library's trace routine, recorded
    guest_stub& trace;
    std::vector<u32> gp1_words;                       // GP1 words sent through the table's slot +16

    explicit gpu_library_machine(bool interrupts = true) : gpu_machine(true), trace(stub_at(trace_routine)) {
        guest_context& c = ctx;
        c.sp() = 0x801ff000;
        gpu_gp0_register_word.set(c, 0x1f801810);
        gpu_gp1_register_word.set(c, 0x1f801814);
        gpu_dma2_base_register_word.set(c, 0x1f8010a0);
        gpu_dma2_block_register_word.set(c, 0x1f8010a4);
        gpu_dma2_control_register_word.set(c, 0x1f8010a8);
        gpu_dma6_base_register_word.set(c, 0x1f8010e0);
        gpu_dma6_block_register_word.set(c, 0x1f8010e4);
        gpu_dma6_control_register_word.set(c, 0x1f8010e8);
        gpu_dma_control_register_word.set(c, 0x1f8010f0);
        gpu_library_state s = gpu_lib(c);
        s.set_routine_table(gpu_routine_table_address);
        s.set_debug_print(trace_routine);
        gpu_routine_table t(c, gpu_routine_table_address);
        t.set_queue_call(gpu_queue_call::address);
        t.set_hw_fill(gpu_hw_fill::address);
        t.set_hw_gp1_write(gpu_hw_gp1_write::address);
        t.set_hw_draw_chain(gpu_hw_draw_chain::address);
        t.set_hw_upload(gpu_hw_upload::address);
        t.set_hw_ot_clear(gpu_hw_ot_clear::address);
        t.set_hw_reset(gpu_hw_reset::address);
        t.set_hw_sync(gpu_hw_sync::address);
        for (u32 type = 0; type < 3; ++type) {
            vram_width_table.set(c, 2 * type, 1024);
            vram_height_table.set(c, 2 * type, 512);
        }
        // The display timing of the console: ticks per pixel and the full
        // horizontal range of each width, NTSC then PAL.
        const u8 ticks[5] = {10, 8, 7, 5, 4};
        for (u32 i = 0; i < 5; ++i) display_ticks_per_pixel.set(c, i, ticks[i]);
        for (u32 vm = 0; vm < 2; ++vm)
            for (u32 code = 0; code < 5; ++code) {
                display_horizontal_range.set(c, 2 * (vm * 5 + code), (u16)(vm ? 628 : 608));
                display_horizontal_range.set(c, 2 * (vm * 5 + code) + 1, (u16)(vm ? 3188 : 3168));
            }
        // The closing packet every ordering table ends in: four no-operations.
        for (u32 i = 0; i < 5; ++i) poke32(0x800e3de4 + 4 * i, i == 0 ? 0x04ffffff : 0);
        if (interrupts) start_interrupts();
    }

    // The game's interrupt system on the real controller; vertical blanks
    // count as the game's handler counts them.
    void start_interrupts() {
        guest_context& c = ctx;
        irq_status_register_word.set(c, 0x1f801070);
        irq_mask_register_word.set(c, 0x1f801074);
        dma_control_register_word.set(c, 0x1f8010f0);
        dma_interrupt_register_word.set(c, 0x1f8010f4);
        irq_service_table_word.set(c, 0x80190100);
        irq_service_table services(c, 0x80190100);
        services.set_irq_handler_setter(irq_handler_install::address);
        services.set_start(interrupts_start::address);
        vblank_counter_mode_word.set(c, 0x80190200);
        stub_at<words_clear>();
        stub_at<vblank_interrupt>([](guest_context& g) { vblank_counter.set(g, vblank_counter(g) + 1); });
        call<interrupt_system_init>(c);
    }

    // Sends the GP1 words of slot +16 to a recorder that passes them on.
    void record_gp1() {
        stub_at(0x80180100, [this](guest_context& g) {
            gp1_words.push_back(g.a0());
            gpu_gp1_write(g.a0());
        });
        gpu_routine_table(ctx, gpu_routine_table_address).set_hw_gp1_write(0x80180100);
    }

    // Runs the machine until `done` or a frame's worth of events has passed.
    template <class F>
    void run_until(F done, int passes = 2000) {
        for (int i = 0; i < passes && !done(); ++i) {
            ctx.cycles += 1000;
            run_events(ctx);
        }
    }
};

#include <gtest/gtest.h>

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/interrupts.h"
#include "game/kernel/render_start.h"
#include "game/kernel/startup.h"
#include "game/library/vblank.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "runtime/firmware/firmware.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/devices/io.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
// Register words of the executable pointed at plain RAM words, so the tests
// see exactly what the services write.
constexpr u32 status_reg = 0x80190000, mask_reg = 0x80190004, dma_ctl = 0x80190008, dma_irq = 0x8019000c;
constexpr u32 service_table = 0x80190100;

irq_service_table seed_interrupt_words(guest_context& ctx, u32 status = status_reg, u32 mask = mask_reg,
                                       u32 control = dma_ctl, u32 dma = dma_irq) {
    irq_status_register_word.set(ctx, status);
    irq_mask_register_word.set(ctx, mask);
    dma_control_register_word.set(ctx, control);
    dma_interrupt_register_word.set(ctx, dma);
    irq_service_table_word.set(ctx, service_table);
    irq_service_table services(ctx, service_table);
    services.set_irq_handler_setter(irq_handler_install::address);
    services.set_start(interrupts_start::address);
    return services;
}
}  // namespace

TEST(firmware_stubs, reach_the_vector_with_arguments_unchanged) {
    fresh_machine m;
    m.ctx.a0() = 0x80105e40;
    m.ctx.a1() = 0x1234;
    m.ctx.a2() = 7;
    m.ctx.a3() = 9;
    call<fw_heap_init>(m.ctx, 0x80105e40, 0x1234);
    EXPECT_EQ(m.ctx.r[reg_t2], 0xa0u);
    EXPECT_EQ(m.ctx.r[reg_t1], 0x39u);
    EXPECT_EQ(m.ctx.a2(), 7u);
    EXPECT_EQ(m.ctx.a3(), 9u);
    call<fw_counter_autoack_set>(m.ctx, 3, 0);
    EXPECT_EQ(m.ctx.r[reg_t2], 0xc0u);
    EXPECT_EQ(m.ctx.r[reg_t1], 0x0au);
    // The system calls: disable answers whether interrupts were on.
    m.ctx.cop0[cop0_sr] |= 0x401;
    EXPECT_EQ(call<interrupts_disable>(m.ctx), 1u);
    EXPECT_EQ(call<interrupts_disable>(m.ctx), 0u);
    call<interrupts_enable>(m.ctx);
    EXPECT_EQ(m.ctx.cop0[cop0_sr] & 0x401, 0x401u);
    EXPECT_EQ(call<video_mode_set>(m.ctx, 1), 0u);
    EXPECT_EQ(call<video_mode_set>(m.ctx, 0), 1u);
    EXPECT_EQ(call<video_mode_get>(m.ctx), 0u);
}

TEST(interrupts, start_hooks_the_jump_buffer_and_installs_the_layers) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    irq_service_table services = seed_interrupt_words(m.ctx);
    vblank_counter_mode_word.set(m.ctx, 0x80190200);
    auto& hook = stub_at<HookEntryInt>();
    auto& clear = stub_at<words_clear>();
    irq_environment env = irq_env(m.ctx);
    env.set_handlers(0, 0x1234);  // cleared with the environment
    EXPECT_EQ(call<interrupt_system_init>(m.ctx), irq_env.address);
    jump_buffer buffer = env.dispatch_buffer();
    ASSERT_EQ(hook.calls.size(), 1u);
    EXPECT_EQ(hook.calls[0].a[0], buffer.at);
    EXPECT_EQ(buffer.ra(), interrupts_start_resume::address);
    EXPECT_EQ(buffer.sp(), irq_stack_top);
    EXPECT_EQ(peek32(dma_ctl), 0x33333333u);
    EXPECT_EQ(services.vblank_callback_setter(), vblank_callback_install::address);
    EXPECT_EQ(services.dma_callback_setter(), dma_callback_install::address);
    EXPECT_EQ(env.handlers(0), vblank_interrupt::address);
    EXPECT_EQ(env.handlers(3), dma_interrupt_handler::address);
    EXPECT_EQ(env.enabled(), 0x9u);
    EXPECT_EQ(guest_read16(m.ctx, mask_reg), 0x9u);
    EXPECT_EQ(peek32(0x80190200), 0x100u);
    EXPECT_EQ(clear.calls.size(), 1u);
    // A second start does nothing.
    EXPECT_EQ(call<interrupt_system_init>(m.ctx), 0u);
    EXPECT_EQ(hook.calls.size(), 1u);
}

TEST(interrupts, handler_install_rules) {
    fresh_machine m;
    seed_interrupt_words(m.ctx);
    irq_environment env = irq_env(m.ctx);
    // Not initialised: nothing changes, the stored handler comes back.
    env.set_handlers(2, 0x800a0000);
    EXPECT_EQ(call<irq_handler_install>(m.ctx, 2, 0x800a1000), 0x800a0000u);
    EXPECT_EQ(env.handlers(2), 0x800a0000u);
    env.set_initialised(1);
    auto& autoack = stub_at<fw_counter_autoack_set>();
    guest_write16(m.ctx, mask_reg, 0x1);
    EXPECT_EQ(call<irq_handler_install>(m.ctx, 5, 0x800a2000), 0u);
    EXPECT_EQ(guest_read16(m.ctx, mask_reg), 0x21u);
    ASSERT_EQ(autoack.calls.size(), 1u);
    EXPECT_EQ(autoack.calls[0].a[0], 1u);  // counter 1, no longer acknowledged by the firmware
    EXPECT_EQ(autoack.calls[0].a[1], 0u);
    // The same handler again: no register access at all.
    guest_write16(m.ctx, mask_reg, 0x7);
    EXPECT_EQ(call<irq_handler_install>(m.ctx, 5, 0x800a2000), 0x800a2000u);
    EXPECT_EQ(guest_read16(m.ctx, mask_reg), 0x7u);
    EXPECT_EQ(autoack.calls.size(), 1u);
}

TEST(interrupts, dispatch_acknowledges_each_line_before_its_handler) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    seed_interrupt_words(m.ctx);
    irq_environment env = irq_env(m.ctx);
    env.set_initialised(1);
    env.set_enabled(0x9);
    guest_write16(m.ctx, mask_reg, 0x9);
    guest_write16(m.ctx, status_reg, 0x9);
    // The handlers stand in for the interrupt controller too: what the
    // dispatcher wrote is an acknowledge mask, applied to the pending lines.
    static u32 pending;
    pending = 0x9;
    std::vector<std::pair<int, u32>> seen;
    for (int line : {0, 3})
        stub_at(0x800a3000 + 0x100 * line, [line, &seen](guest_context& ctx) {
            u32 written = guest_read16(ctx, status_reg);
            seen.push_back({line, written});
            pending &= written;
            guest_write16(ctx, status_reg, pending);
        });
    env.set_handlers(0, 0x800a3000);
    env.set_handlers(3, 0x800a3300);
    auto& rfe = stub_at<ReturnFromException>();
    call<interrupt_dispatch>(m.ctx);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<int, u32>{0, 0xfffe}));
    EXPECT_EQ(seen[1], (std::pair<int, u32>{3, 0xfff7}));
    EXPECT_EQ(rfe.calls.size(), 1u);
    EXPECT_EQ(env.in_interrupt(), 0u);
}

// The whole path of an interrupt on the real interrupt controller: the event
// dispatcher enters the firmware, which resumes the buffer that
// interrupts_start hooked; the game's dispatcher acknowledges the line, runs
// the line handlers (vertical blank, DMA) and ends in ReturnFromException, after which the
// interrupted code goes on with its registers as they were.
TEST(interrupts, reach_the_game_handlers_through_the_hooked_dispatcher) {
    fresh_machine m;
    auto& c = m.ctx;
    c.sp() = 0x801ff000;
    seed_interrupt_words(c, 0x1f801070, 0x1f801074, 0x1f8010f0, 0x1f8010f4);
    vblank_counter_mode_word.set(c, 0x80190200);
    stub_at<words_clear>();
    // The line-0 handler as the game has it: the counter first, then callbacks.
    u32 handler_sp = 0, in_interrupt_seen = 0;
    stub_at<vblank_interrupt>([&](guest_context& ctx) {
        handler_sp = ctx.sp();
        in_interrupt_seen = irq_env(ctx).in_interrupt();
        vblank_counter.set(ctx, vblank_counter(ctx) + 1);
    });
    vblank_counter.set(c, 77);
    ASSERT_EQ(call<interrupt_system_init>(c), irq_env.address);
    EXPECT_EQ(firmware.interrupt_hook, irq_env(c).dispatch_buffer().at);
    EXPECT_EQ(vblank_counter(c), 0);
    EXPECT_EQ(irq_mask, 0x9u);                  // lines 0 and 3 have handlers
    EXPECT_EQ(c.cop0[cop0_sr] & 0x401, 0x401u);  // enabled by interrupts_start
    EXPECT_EQ(firmware.pad_auto_ack, 0u);           // the game acknowledges vertical blank itself
    EXPECT_EQ(firmware.counter_auto_ack[3], 0u);

    const u32 depth = shadow_depth;
    const u32 sr = c.cop0[cop0_sr];
    for (u32 frame = 1; frame <= 3; ++frame) {
        c.sp() = 0x801fe000;
        c.r[reg_s0] = 0x5050 + frame;
        c.ra() = 0x80123450;
        c.v0() = 0xabc;
        raise_irq(irq_vblank);
        run_events(c);
        EXPECT_EQ(vblank_counter(c), (s32)frame);
        EXPECT_EQ(irq_stat & 1, 0u);  // acknowledged by the game's dispatcher
        EXPECT_EQ(c.sp(), 0x801fe000u);
        EXPECT_EQ(c.r[reg_s0], 0x5050 + frame);
        EXPECT_EQ(c.ra(), 0x80123450u);
        EXPECT_EQ(c.v0(), 0xabcu);
        EXPECT_EQ(c.cop0[cop0_sr], sr);
        EXPECT_EQ(shadow_depth, depth);
        EXPECT_EQ(firmware.in_exception, 0);
        EXPECT_EQ(interrupt_depth, 0);
    }
    EXPECT_EQ(handler_sp, irq_stack_top);
    EXPECT_EQ(in_interrupt_seen, 1u);
    EXPECT_EQ(irq_env(c).in_interrupt(), 0u);

    // A line that is unmasked but has no handler stays pending and is counted.
    irq_mask |= 1u << irq_cdrom;
    raise_irq(irq_cdrom);
    run_events(c);
    EXPECT_EQ(irq_stray_count(c), 1);
    EXPECT_NE(irq_stat & (1u << irq_cdrom), 0u);
    EXPECT_EQ(vblank_counter(c), 3);
    irq_mask &= ~(1u << irq_cdrom);

    // Line 3: an ordering-table clear completes, the DMA layer acknowledges
    // the channel's flag in the real DMA interrupt register and runs its callback.
    u32 dma_calls = 0;
    stub_at(0x800a6000, [&](guest_context&) { ++dma_calls; });
    EXPECT_EQ(call<dma_callback_set>(c, 6, 0x800a6000), 0u);
    EXPECT_EQ(io_read(0x1f8010f4, 4), 0x00c00000u);  // channel 6 and master enable
    io_write(0x1f8010f0, 0x0b333333, 4);                 // channel 6 on
    io_write(0x1f8010e0, 0x80100100, 4);
    io_write(0x1f8010e4, 16, 4);
    io_write(0x1f8010e8, 0x11000002, 4);
    for (int i = 0; i < 10 && dma_calls == 0; ++i) {
        c.cycles += 1000;
        run_events(c);
    }
    EXPECT_EQ(dma_calls, 1u);
    EXPECT_EQ(io_read(0x1f8010f4, 4), 0x00c00000u);  // flag and master flag gone
    EXPECT_EQ(irq_stat & (1u << irq_dma), 0u);
    EXPECT_EQ(c.cop0[cop0_sr], sr);
}

TEST(interrupts, dma_callbacks_set_enable_bits_without_acknowledging) {
    fresh_machine m;
    seed_interrupt_words(m.ctx);
    poke32(dma_irq, 0x05000000);  // channels 0 and 2 pending
    EXPECT_EQ(call<dma_callback_install>(m.ctx, 2, 0x800a4000), 0u);
    EXPECT_EQ(peek32(dma_irq), 0x00840000u);  // bits 18 and 23; zeros in 24-31
    EXPECT_EQ(call<dma_callback_install>(m.ctx, 2, 0), 0x800a4000u);
    EXPECT_EQ(peek32(dma_irq), 0x00800000u);
    poke32(0x80190300, 0xaaaaaaaa);
    call<env_words_clear>(m.ctx, 0x80190300, 0);
    EXPECT_EQ(peek32(0x80190300), 0xaaaaaaaau);
}

TEST(vblank, wait_modes) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    gpu_status_register_word.set(m.ctx, 0x80190400);
    hblank_count_register_word.set(m.ctx, 0x80190404);
    poke32(0x80190404, 0x10005);
    vblank_last_hblank.set(m.ctx, 0xfff0);
    vblank_last_count.set(m.ctx, 10);
    vblank_counter.set(m.ctx, 12);
    EXPECT_EQ(call<wait_vblank>(m.ctx, (u32)-1), 12u);
    EXPECT_EQ(call<wait_vblank>(m.ctx, 1), 0x15u);  // horizontal blanks, 16 bits
    EXPECT_EQ(vblank_last_count(m.ctx), 10);
    auto& waits = stub_at<wait_vblank_count>();
    call<wait_vblank>(m.ctx, 3);
    ASSERT_EQ(waits.calls.size(), 2u);
    EXPECT_EQ(waits.calls[0].a[0], 12u);  // at least two blanks since the last wait
    EXPECT_EQ(waits.calls[0].a[1], 2u);
    EXPECT_EQ(waits.calls[1].a[0], 13u);  // then one further blank
    EXPECT_EQ(waits.calls[1].a[1], 1u);
    EXPECT_EQ(vblank_last_count(m.ctx), 12);
    EXPECT_EQ(vblank_last_hblank(m.ctx), 0x10005u);
}

TEST(vblank, wait_count_time_out) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    auto& puts = stub_at<debug_puts>();
    auto& autoack = stub_at<fw_vblank_autoack_set>();
    vblank_counter.set(m.ctx, 5);
    call<wait_vblank_count>(m.ctx, 5, 0);  // reached: returns at once
    call<wait_vblank_count>(m.ctx, (u32)-3, 7);
    EXPECT_TRUE(puts.calls.empty());
    s64 before = m.ctx.cycles;
    call<wait_vblank_count>(m.ctx, 6, 0);  // the first poll times out
    ASSERT_EQ(puts.calls.size(), 1u);
    EXPECT_EQ(puts.calls[0].a[0], msg_vblank_timeout);
    EXPECT_EQ(autoack.calls.size(), 1u);
    EXPECT_LT(m.ctx.cycles - before, 100);
    before = m.ctx.cycles;
    call<wait_vblank_count>(m.ctx, 6, 1);  // 32769 polls, charged as the guest loop would
    EXPECT_EQ(puts.calls.size(), 2u);
    EXPECT_GE(m.ctx.cycles - before, 32769 * 6);
}

TEST(vblank, callbacks_through_the_service_table_and_frame_tick) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    irq_service_table services = seed_interrupt_words(m.ctx);
    auto& setter = stub_at<vblank_callback_install>(0x800a5000);
    services.set_vblank_callback_setter(vblank_callback_install::address);
    firmware_thread_table_word.set(m.ctx, 0x80000ef0);
    poke32(0x80000ef0, 0x80000f00);
    call<frame_tick_start>(m.ctx);
    ASSERT_EQ(setter.calls.size(), 1u);
    EXPECT_EQ(setter.calls[0].a[0], 4u);
    EXPECT_EQ(setter.calls[0].a[1], frame_tick::address);
    EXPECT_EQ(frame_tick_thread_pc(m.ctx), 0x80000f00u + 136);
    call<frame_tick>(m.ctx);
    call<frame_tick>(m.ctx);
    EXPECT_EQ(frame_tick_count(m.ctx), 2);
}

TEST(start_up, clears_memory_sets_the_heap_and_runs_the_game) {
    fresh_machine m;
    memory_top_word.set(m.ctx, 0x80200000);
    stack_size_word.set(m.ctx, 0x8000);
    poke32(bss_start, 0xffffffff);
    auto& heap = stub_at<fw_heap_init>();
    u32 sp_in_game = 0;
    stub_at<game_main>([&](guest_context& ctx) { sp_in_game = ctx.sp(); });
    m.ctx.ra() = 0x1fc0dead;
    call<start_up>(m.ctx);
    EXPECT_EQ(peek32(bss_start), 0u);
    u32 heap_size = 0x80200000u - 0x8000 - 0x105e4c;
    EXPECT_EQ(heap_length_word(m.ctx), heap_size);
    EXPECT_EQ(heap_start_word(m.ctx), bss_end);
    ASSERT_EQ(heap.calls.size(), 1u);
    EXPECT_EQ(heap.calls[0].a[0], firmware_heap_start);
    EXPECT_EQ(heap.calls[0].a[1], heap_size);
    EXPECT_EQ(sp_in_game, 0x801ffff0u);
    EXPECT_EQ(m.ctx.gp(), 0x800efc10u);
    EXPECT_NE(m.read_file("qel.log").find("break at 800a8510"), std::string::npos);
}

TEST(render_start, scratchpad_stack_and_render_init) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    call<stack_to_scratchpad>(m.ctx);
    EXPECT_EQ(m.ctx.sp(), scratchpad_stack_top);
    call<stack_from_scratchpad>(m.ctx);
    EXPECT_EQ(m.ctx.sp(), 0x801ff000u);
    EXPECT_EQ(m.read_file("qel.log").find("break"), std::string::npos);
    call<stack_from_scratchpad>(m.ctx);  // not paired: reported and done anyway
    EXPECT_NE(m.read_file("qel.log").find("break at 800a1158"), std::string::npos);

    m.ctx.sp() = 0x801ff000;
    stub_at<frame_tick_start>();
    auto& lists = stub_at<draw_lists_init>();
    auto& views = stub_at<views_init>();
    gte_matrix b = identity_matrix_b(m.ctx);
    for (u32 i = 0; i < 3; ++i) b.set_t(i, 0x1234);
    poke_bytes(identity_matrix_a.address, std::vector<u8>(32, 0x55));
    call<render_init>(m.ctx);
    EXPECT_EQ(lists.calls.size(), 1u);
    EXPECT_EQ(views.calls.size(), 1u);
    // Identity rotations; the translation of the second one is cleared, of the first left alone.
    for (gte_matrix r : {identity_matrix_a(m.ctx), b})
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(r.m(i), i % 4 == 0 ? 4096 : 0) << i;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(b.t(i), 0) << i;
    EXPECT_EQ(identity_matrix_a(m.ctx).t(0), 0x55555555);
    EXPECT_EQ(guest_read16(m.ctx, identity_matrix_a.address + 18), 0x5555u);  // the word after the rotation
    EXPECT_EQ(m.ctx.gte_control[29], 1365u);
    EXPECT_EQ(m.ctx.gte_control[30], 1024u);
    EXPECT_EQ(render_ready_word(m.ctx), 1u);
}

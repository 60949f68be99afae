#include <gtest/gtest.h>

#include "game/library/format.h"
#include "runtime/devices/dma.h"
#include "tests/game/library/gpu_test_util.h"

namespace {
constexpr u32 rect_at = 0x80170000, pixels_at = 0x80171000, table_at = 0x80178000;

void set_rect(u32 at, s16 x, s16 y, s16 w, s16 h) {
    vram_rect r(guest_cpu, at);
    r.set_x(x);
    r.set_y(y);
    r.set_w(w);
    r.set_h(h);
}
u16 vram_at(int x, int y) { return vram_mirror[y * vram_width + x]; }
}  // namespace

TEST(gpu_library, reset_modes) {
    struct case_ {
        u32 mode;
        u32 type;                 // result and gpu_type
        bool banner;
        u8 texture_disable;       // GP1 09h sent by the type detection
    };
    const case_ cases[] = {{0, 1, true, 0}, {8, 2, true, 1}, {3, 0, true, 0}, {5, 0, false, 0}};
    for (auto c : cases) {
        gpu_library_machine m;
        auto& banner = stub_at<print_formatted>();
        auto& send = stub_at<fw_gpu_send_word>();
        gpu_library_state s = gpu_lib(m.ctx);
        s.set_debug_level(3);
        s.set_drawing_done_routine(0x80001234);
        gpu_queue_write.set(m.ctx, 5);
        EXPECT_EQ(call<gpu_library_reset>(m.ctx, c.mode), c.type) << c.mode;
        EXPECT_EQ(s.gpu_type(), c.type);
        EXPECT_EQ(s.queue_enabled(), 1);
        EXPECT_EQ(s.debug_level(), 0);
        EXPECT_EQ(s.drawing_done_routine(), 0u);
        EXPECT_EQ(s.vram_width(), 1024);
        EXPECT_EQ(s.vram_height(), 512);
        EXPECT_EQ(gpu_queue_write(m.ctx), 0u);
        EXPECT_EQ(s.current_draw_env().packet(15), 0xffffffffu);
        EXPECT_EQ(s.current_display_env().mode_word(), 0xffffffffu);
        EXPECT_EQ(banner.calls.size(), c.banner ? 1u : 0u);
        if (c.banner) {
            EXPECT_EQ(banner.calls[0].a[0], msg_gpu_reset);
            EXPECT_EQ(banner.calls[0].a[1], 0x800e3cf0u);
            EXPECT_EQ(banner.calls[0].a[2], 0x800e3d38u);
        }
        ASSERT_EQ(send.calls.size(), 1u);
        EXPECT_EQ(send.calls[0].a[0], 0x000e3cf0u);  // a no-operation carrying the table
        EXPECT_EQ(gpu.texture_disable_allowed, c.texture_disable);
        EXPECT_EQ(dma.dpcr & 0x800, 0x800u);
    }

    // A cancelling mode keeps the state and only empties the queue.
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    gpu_library_state s = gpu_lib(m.ctx);
    s.set_debug_level(2);
    s.current_display_env().set_mode_word(0x1234);
    gpu_queue_write.set(m.ctx, 7);
    gpu.status |= 1u << 24;
    gpu.fifo_pos = 3;
    EXPECT_EQ(call<gpu_library_reset>(m.ctx, 1), 0u);
    EXPECT_EQ(gpu.status & 1u << 24, 0u) << "GP1 02h: the GPU's interrupt acknowledged";
    EXPECT_EQ(gpu.fifo_pos, 0u) << "GP1 01h: its command buffer emptied";
    EXPECT_EQ(s.debug_level(), 2);
    EXPECT_EQ(s.current_display_env().mode_word(), 0x1234u);
    EXPECT_EQ(gpu_queue_write(m.ctx), 0u);
    ASSERT_EQ(m.trace.calls.size(), 1u);
    EXPECT_EQ(m.trace.calls[0].a[0], msg_gpu_cancel);
    EXPECT_EQ(m.trace.calls[0].a[1], 1u);
}

TEST(gpu_library, debug_level_and_rectangle_checks) {
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    EXPECT_EQ(call<gpu_set_debug_level>(m.ctx, 0x101), 0u);
    EXPECT_EQ(gpu_lib(m.ctx).debug_level(), 1);
    ASSERT_EQ(m.trace.calls.size(), 1u);
    EXPECT_EQ(m.trace.calls[0].a[0], msg_gpu_debug_level);
    EXPECT_EQ(m.trace.calls[0].a[2], 1u);  // gpu_type
    EXPECT_EQ(call<gpu_set_debug_level>(m.ctx, 0x100), 1u);
    EXPECT_EQ(m.trace.calls.size(), 1u);
    call<gpu_set_debug_level>(m.ctx, 1);
    m.trace.calls.clear();

    // Level 1: a good rectangle is silent; a bad one is reported and still filled.
    set_rect(rect_at, 0, 0, 16, 16);
    call<vram_fill_rect>(m.ctx, rect_at, 1, 2, 3);
    EXPECT_TRUE(m.trace.calls.empty());
    set_rect(rect_at, 1000, 0, 100, 10);
    call<vram_fill_rect>(m.ctx, rect_at, 0xff, 0, 0);
    ASSERT_EQ(m.trace.calls.size(), 2u);
    EXPECT_EQ(m.trace.calls[0].a[0], msg_gpu_bad_rect);
    EXPECT_EQ(m.trace.calls[0].a[1], msg_gpu_name_fill);
    EXPECT_EQ(m.trace.calls[1].a[0], msg_gpu_rect);
    EXPECT_EQ(m.trace.calls[1].a[1], 1000u);
    EXPECT_EQ(m.trace.calls[1].a[3], 100u);
    EXPECT_EQ(m.trace.calls[1].stack[0], 10u);  // the fourth value on the stack
    call<gpu_sync>(m.ctx, 0);
    EXPECT_EQ(vram_at(1010, 5), 0x001fu);

    // Level 2 names every rectangle and traces the operations.
    call<gpu_set_debug_level>(m.ctx, 2);
    m.trace.calls.clear();
    set_rect(rect_at, 0, 0, 16, 16);
    call<vram_upload>(m.ctx, rect_at, pixels_at);
    ASSERT_EQ(m.trace.calls.size(), 2u);
    EXPECT_EQ(m.trace.calls[0].a[0], msg_gpu_rect_name);
    EXPECT_EQ(m.trace.calls[0].a[1], msg_gpu_name_upload);
    call<gpu_sync>(m.ctx, 1);
    EXPECT_EQ(m.trace.calls.back().a[0], msg_gpu_sync);
}

// Fills run at once on the caller's rectangle when the queue is idle: a
// direct VRAM fill when x and width are multiples of 64, else a rectangle
// drawn with the largest drawing area, which is put back afterwards.
TEST(gpu_library, fills_uploads_and_downloads_reach_vram) {
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    poke32(0x80172000, 0xe3000000 | 5 << 10 | 5);
    poke32(0x80172004, 0xe4000000 | 100 << 10 | 100);
    poke32(0x80172008, 0xe5000000 | 7);
    for (u32 i = 0; i < 3; ++i) gpu_gp0_write(peek32(0x80172000 + 4 * i));

    set_rect(rect_at, 64, 0, 128, 8);
    EXPECT_EQ(call<vram_fill_rect>(m.ctx, rect_at, 0xf8, 0, 0), 0u);
    EXPECT_EQ(gpu_fill_packet(m.ctx, 3), 0x020000f8u);
    call<gpu_sync>(m.ctx, 0);
    EXPECT_EQ(vram_at(64, 0), 0x001fu);
    EXPECT_EQ(vram_at(191, 7), 0x001fu);
    EXPECT_EQ(vram_at(192, 0), 0u);

    set_rect(rect_at, 64, 100, 2000, 4);  // clamped to 1023 and written back
    EXPECT_EQ(call<vram_fill_rect>(m.ctx, rect_at, 0, 0xf8, 0), 0u);
    EXPECT_EQ(vram_rect(m.ctx, rect_at).w(), 1023);
    EXPECT_EQ(gpu_fill_packet(m.ctx, 0), 0x081015ccu);
    EXPECT_EQ(gpu_fill_packet(m.ctx, 6), 0x6000f800u);
    EXPECT_EQ(gpu_fill_restore_packet(m.ctx, 1), 0xe3000000u | 5 << 10 | 5);
    EXPECT_EQ(gpu_fill_restore_packet(m.ctx, 3), 0xe5000007u);
    call<gpu_sync>(m.ctx, 0);
    EXPECT_EQ(vram_at(64, 100), 0x03e0u);
    EXPECT_EQ(vram_at(1023, 103), 0x03e0u);
    EXPECT_EQ(gpu.attr[2], 0xe3000000u | 5 << 10 | 5);  // drawing area and offset put back
    EXPECT_EQ(gpu.attr[4], 0xe5000007u);

    // 3 x 3: five words by CPU; 64 x 64: 128 blocks by DMA, no CPU words.
    for (u32 i = 0; i < 64 * 64; ++i) guest_write16(m.ctx, pixels_at + 2 * i, (u16)(i * 7 + 1));
    set_rect(rect_at, 300, 200, 3, 3);
    EXPECT_EQ(call<vram_upload>(m.ctx, rect_at, pixels_at), 0u);
    EXPECT_EQ(vram_at(302, 202), 9 * 7 - 7 + 1);
    set_rect(rect_at, 512, 256, 64, 64);
    EXPECT_EQ(call<vram_upload>(m.ctx, rect_at, pixels_at), 0u);
    EXPECT_EQ(dma.bcr[2] & 0xffff, 16u);
    EXPECT_EQ(dma.madr[2], (pixels_at + 2048 * 4) & 0xffffff);  // advanced past 128 blocks from the start
    EXPECT_EQ(call<gpu_sync>(m.ctx, 0), 0u);
    EXPECT_EQ(vram_at(512, 256), 1);
    EXPECT_EQ(vram_at(575, 319), (u16)(4095 * 7 + 1));

    const u32 back = 0x80174000;
    set_rect(rect_at, 512, 256, 64, 64);
    EXPECT_EQ(call<gpu_hw_download>(m.ctx, rect_at, back), 0u);
    m.run_until([&] { return (dma.chcr[2] & 0x01000000) == 0; });
    EXPECT_EQ(guest_read16(m.ctx, back), 1);
    EXPECT_EQ(guest_read16(m.ctx, back + 2 * 4095), (u16)(4095 * 7 + 1));
    set_rect(rect_at, 0, 0, 0, 5);
    EXPECT_EQ((s32)call<gpu_hw_upload>(m.ctx, rect_at, pixels_at), -1);
}

namespace {
// A chain of one packet that fills 64 x 1 pixels at (x, y).
void fill_chain(guest_context& ctx, u32 at, u32 x, u32 y, u32 colour) {
    const gpu_packet p(ctx, at);
    p.set_tag(0x03ffffff);
    p.set_command(0, 0x02000000 | colour);
    p.set_command(1, y << 16 | x);
    p.set_command(2, 1u << 16 | 64);
}
bool dma2_busy() { return (dma.chcr[2] & 0x01000000) != 0; }
}  // namespace

// While DMA channel 2 is busy, operations wait in the queue (parameter
// blocks copied) and the channel's completion interrupt runs them one by one.
TEST(gpu_library, queue_runs_from_the_dma2_completion_interrupt) {
    for (bool done_routine : {false, true}) {
        gpu_library_machine m;
        call<gpu_library_reset>(m.ctx, 0);
        auto& done = stub_at(0x80180200);
        if (done_routine) gpu_lib(m.ctx).set_drawing_done_routine(0x80180200);
        fill_chain(m.ctx, table_at, 0, 10, 0xf8);
        fill_chain(m.ctx, table_at + 0x100, 0, 30, 0xf800);
        for (u32 i = 0; i < 9; ++i) guest_write16(m.ctx, pixels_at + 2 * i, 0x7c00);

        // A large upload keeps the channel busy while the others are handed in.
        set_rect(rect_at, 768, 0, 256, 512);
        EXPECT_EQ(call<vram_upload>(m.ctx, rect_at, 0x80120000), 0u);
        ASSERT_TRUE(dma2_busy());
        const u32 first = done_routine ? 1 : 0;  // with a done routine even the first one is queued
        set_rect(rect_at, 128, 20, 64, 2);
        EXPECT_EQ(call<vram_fill_rect>(m.ctx, rect_at, 0, 0, 0xf8), 1u);
        set_rect(rect_at, 200, 20, 3, 3);  // the queued fill works on its own copy
        EXPECT_EQ(call<vram_upload>(m.ctx, rect_at, pixels_at), 2u);
        EXPECT_EQ(call<gpu_draw_ot>(m.ctx, table_at), 3u);
        EXPECT_EQ(call<gpu_draw_ot>(m.ctx, table_at + 0x100), 4u);
        const gpu_queue_entry fill = gpu_queue(m.ctx, first), draw = gpu_queue(m.ctx, first + 3);
        EXPECT_EQ(fill.routine(), gpu_hw_fill::address);
        EXPECT_EQ(fill.param(), fill.param_copy_address());
        EXPECT_EQ(fill.extra(), 0xf80000u);
        EXPECT_EQ(draw.param(), table_at + 0x100);
        EXPECT_EQ(dma_callbacks(m.ctx, 2), gpu_queue_advance::address);
        EXPECT_EQ(gpu_lib(m.ctx).drawing_pending(), 1u);

        // Only the interrupt runs from here on.
        m.run_until([&] { return gpu_queue_read(m.ctx) == gpu_queue_write(m.ctx) && !dma2_busy(); });
        EXPECT_EQ(gpu_queue_read(m.ctx), first + 4);
        EXPECT_EQ(vram_at(10, 10), 0x001f);
        EXPECT_EQ(vram_at(130, 21), 0x7c00);
        EXPECT_EQ(vram_at(202, 22), 0x7c00);
        EXPECT_EQ(vram_at(10, 30), 0x03e0);
        EXPECT_EQ(dma_callbacks(m.ctx, 2), done_routine ? gpu_queue_advance::address : 0u);
        EXPECT_EQ(done.calls.size(), done_routine ? 1u : 0u);
        EXPECT_EQ(gpu_lib(m.ctx).drawing_pending(), done_routine ? 0u : 1u);
        EXPECT_EQ(guest_read16(m.ctx, 0x1f801074), 0x9u);  // every saved mask given back
        EXPECT_EQ(call<gpu_sync>(m.ctx, 1), 0u);
    }
}

// With interrupts off nothing runs the queue but the foreground: gpu_sync(0)
// advances it as each transfer ends.
TEST(gpu_library, sync_runs_the_queue_from_the_foreground) {
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    m.ctx.cop0[cop0_sr] &= ~1u;
    set_rect(rect_at, 768, 0, 256, 512);
    EXPECT_EQ(call<vram_upload>(m.ctx, rect_at, 0x80120000), 0u);
    fill_chain(m.ctx, table_at, 0, 12, 0xf8);
    set_rect(rect_at, 0, 40, 64, 1);
    EXPECT_EQ(call<vram_fill_rect>(m.ctx, rect_at, 0, 0xf8, 0), 1u);
    EXPECT_EQ(call<gpu_draw_ot>(m.ctx, table_at), 2u);
    m.run_until([] { return !dma2_busy(); });
    EXPECT_EQ(gpu_queue_read(m.ctx), 0u);  // the completion did not run it
    EXPECT_EQ(call<gpu_sync>(m.ctx, 0), 0u);
    EXPECT_EQ(gpu_queue_read(m.ctx), 2u);
    EXPECT_EQ(vram_at(5, 40), 0x03e0);
    EXPECT_EQ(vram_at(5, 12), 0x001f);
    EXPECT_EQ(dma_callbacks(m.ctx, 2), 0u);
}

// A transfer that never ends: the 64th operation waits for a slot until the
// time-out, which reports the state, empties the queue and stops the channel.
TEST(gpu_library, full_queue_and_sync_time_out) {
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    auto& message = stub_at<print_formatted>();
    constexpr u32 control_word = 0x80190300;
    poke32(control_word, 0x01000000);
    gpu_dma2_control_register_word.set(m.ctx, control_word);
    for (u32 i = 1; i <= 63; ++i) ASSERT_EQ(call<gpu_draw_ot>(m.ctx, table_at), i);
    EXPECT_EQ((s32)call<gpu_draw_ot>(m.ctx, table_at), -1);
    ASSERT_EQ(message.calls.size(), 1u);
    EXPECT_EQ(message.calls[0].a[0], msg_gpu_timeout);
    EXPECT_EQ(message.calls[0].a[1], 63u);
    EXPECT_EQ(message.calls[0].a[3], 0x01000000u);
    EXPECT_EQ(gpu_queue_write(m.ctx), 0u);
    EXPECT_EQ(gpu_queue_read(m.ctx), 0u);
    EXPECT_EQ(peek32(control_word), 0x401u);
    EXPECT_GT(gpu_timeout_polls(m.ctx), gpu_timeout_poll_limit);

    // gpu_sync(0) gives up the same way.
    poke32(control_word, 0x01000000);
    EXPECT_EQ(call<gpu_draw_ot>(m.ctx, table_at), 1u);
    EXPECT_EQ((s32)call<gpu_sync>(m.ctx, 0), -1);
    EXPECT_EQ(message.calls.size(), 2u);
    EXPECT_EQ(gpu_queue_write(m.ctx), 0u);

    // gpu_sync(1) with an empty queue: 1 while the GPU cannot take a command.
    constexpr u32 status_word = 0x80190304;
    gpu_gp1_register_word.set(m.ctx, status_word);
    poke32(status_word, 0);
    EXPECT_EQ(call<gpu_sync>(m.ctx, 1), 1u);
    poke32(status_word, 1u << 26);
    EXPECT_EQ(call<gpu_sync>(m.ctx, 1), 0u);
}

TEST(gpu_library, ordering_tables_clear_and_draw) {
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    const u32 a = 0x80176000, b = 0x80177000, c = 0x80177800;
    EXPECT_EQ(call<ot_clear_reverse>(m.ctx, a, 4), a);
    EXPECT_EQ(call<ot_clear_reverse>(m.ctx, b, 2), b);
    EXPECT_EQ(peek32(a + 12), (a + 8) & 0xffffff);
    EXPECT_EQ(peek32(a + 4), a & 0xffffff);
    EXPECT_EQ(peek32(a), 0x000e3df8u);  // both end in the closing packet
    EXPECT_EQ(peek32(b), 0x000e3df8u);
    EXPECT_EQ(peek32(b + 4), b & 0xffffff);
    EXPECT_EQ(gpu_closing_packet_tag(m.ctx), 0x040e3de4u);

    // An empty table is left alone (no 65536-word clear below it).
    poke32(c - 4, 0x1111);
    poke32(c, 0x2222);
    EXPECT_EQ(call<ot_clear_reverse>(m.ctx, c, 0), c);
    EXPECT_EQ(peek32(c - 4), 0x1111u);
    EXPECT_EQ(peek32(c), 0x2222u);
    EXPECT_EQ(call<gpu_hw_ot_clear>(m.ctx, c, 0), 0u);
    EXPECT_EQ(peek32(c - 4), 0x1111u);

    // A packet linked into entry 2 is drawn when the table is drawn from its top.
    const u32 p = 0x80176100;
    fill_chain(m.ctx, p, 128, 40, 0xf8);
    const prim_tag entry = table_entry<prim_tag>(m.ctx, a, 2);
    gpu_packet(m.ctx, p).set_tag((entry.word() & 0xffffff) | 3u << 24);  // linked behind entry 2
    entry.set_word(p & 0xffffff);
    recording_backend::clear();
    EXPECT_EQ(call<gpu_draw_ot>(m.ctx, a + 12), 0u);
    EXPECT_EQ(call<gpu_sync>(m.ctx, 0), 0u);
    EXPECT_EQ(vram_at(130, 40), 0x001f);
    EXPECT_EQ(recording_backend::of("fill").size(), 1u);
}

TEST(gpu_library, display_env_apply_sends_only_changed_settings) {
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    m.record_gp1();
    const u32 at = 0x80176000;
    const display_env env(m.ctx, at);
    call<display_env_set_defaults>(m.ctx, at, 0, 0, 320, 240);
    const auto apply = [&] {
        m.gp1_words.clear();
        call<display_env_apply>(m.ctx, at);
        return m.gp1_words;
    };
    using words = std::vector<u32>;
    EXPECT_EQ(apply(), (words{0x05000000, 0x08000001, 0x06000000 | 608 | 3168 << 12, 0x07000000 | 16 | 256 << 10}));
    EXPECT_EQ(gpu.range_x1, 608);
    EXPECT_EQ(apply(), (words{0x05000000}));
    env.display_area().set_h(480);
    // Interlace bits although interlace is 0; a new display mode sends the
    // display ranges again though the screen is unchanged.
    EXPECT_EQ(apply(), (words{0x05000000, 0x08000025, 0x06000000 | 608 | 3168 << 12, 0x07000000 | 16 | 256 << 10}));
    env.screen().set_y(8);
    EXPECT_EQ(apply(), (words{0x05000000, 0x06000000 | 608 | 3168 << 12, 0x07000000 | 24 | 258 << 10}));
    call<video_mode_set>(m.ctx, 1);  // the record's own video mode still equals the copy
    EXPECT_EQ(apply(), (words{0x05000000}));

    // PAL, width codes, screen placement and the clamps.
    struct case_ {
        s16 w, h, sx, sy, sw, sh;
        u32 mode, range_x, range_y;
    };
    // The defaults for the case's size, then its screen placement.
    const auto set_up = [&](const case_& c) {
        call<display_env_set_defaults>(m.ctx, at, 0, 0, c.w, c.h);
        env.screen().set_x(c.sx);
        env.screen().set_y(c.sy);
        env.screen().set_w(c.sw);
        env.screen().set_h(c.sh);
    };
    const case_ cases[] = {
        {256, 240, 0, 0, 0, 0, 0x08000008, 628 | 3188 << 12, 19 | 259 << 10},
        {368, 256, 4, 0, 128, 0, 0x08000048, (628 + 28) | (628 + 28 + 1280) << 12, 19 | 259 << 10},
        {512, 290, -100, 300, 0, 10, 0x0800002e, 540 | 2688 << 12, 303 | 305 << 10},
        {640, 240, 0, 0, 1, 1, 0x0800000b, 628 | (628 + 16) << 12, 19 | 21 << 10},
    };
    for (auto c : cases) {
        set_up(c);
        EXPECT_EQ(apply(), (words{0x05000000, c.mode, 0x06000000 | c.range_x, 0x07000000 | c.range_y})) << c.w;
    }
    // Width codes at their edges: up to 280, 281..352, 353..400, 401..560, 561 and more.
    struct width_case {
        s16 w;
        u32 bits;
    };
    for (width_case c : {width_case{280, 0x00}, width_case{281, 0x01}, width_case{352, 0x01}, width_case{353, 0x40},
                         width_case{400, 0x40}, width_case{401, 0x02}, width_case{560, 0x02}, width_case{561, 0x03}}) {
        call<display_env_set_defaults>(m.ctx, at, 0, 0, c.w, 240);
        const words sent = apply();
        ASSERT_GE(sent.size(), 2u) << c.w;
        EXPECT_EQ(sent[1], 0x08000008u | c.bits) << c.w;
    }
    // NTSC at the clamps, 320 wide (8 ticks a pixel from 608): x1 in 500..3250, x2 at least
    // x1 + 32 and at most 3290, y1 in 16..257, y2 at least y1 + 2. The mode word goes out
    // with the first only (mode 0: not sent).
    call<video_mode_set>(m.ctx, 0);
    const case_ ntsc[] = {
        {320, 240, 331, 241, 1, 1, 0x08000001, 3250 | 3282 << 12, 257 | 259 << 10},
        {320, 240, -14, -1, 0, 0, 0, 500 | 3056 << 12, 16 | 255 << 10},
        {320, 240, 100, 0, 0, 0, 0, 1408 | 3290 << 12, 16 | 256 << 10},
        {320, 240, 100, 242, 1, 1, 0, 1408 | 1440 << 12, 257 | 258 << 10},  // y1 258 held at 257, y2 259 at 258
    };
    for (auto c : ntsc) {
        set_up(c);
        words want = {0x05000000};
        if (c.mode) want.push_back(c.mode);
        want.push_back(0x06000000 | c.range_x);
        want.push_back(0x07000000 | c.range_y);
        EXPECT_EQ(apply(), want) << c.sx;
    }
}

TEST(gpu_library, draw_env_packets_commands_and_primitive_setters) {
    gpu_library_machine m;
    call<gpu_library_reset>(m.ctx, 0);
    const u32 at = 0x80176000;
    const draw_env env(m.ctx, at);
    call<draw_env_set_defaults>(m.ctx, at, 0, 0, 320, 257);
    EXPECT_EQ(env.draw_on_display(), 0);
    EXPECT_EQ(env.texture_page(), 10);
    EXPECT_EQ(env.dither(), 1);
    call<draw_env_set_defaults>(m.ctx, at, 0, 0, 320, 256);
    EXPECT_EQ(env.draw_on_display(), 1) << "256 lines and fewer draw on the display in the 60 Hz mode";
    call<video_mode_set>(m.ctx, 1);
    call<draw_env_set_defaults>(m.ctx, at, 0, 0, 1024, 257);
    EXPECT_EQ(env.draw_on_display(), 1);
    call<draw_env_set_defaults>(m.ctx, at, 0, 0, 320, 288);
    EXPECT_EQ(env.draw_on_display(), 1) << "and 288 in the 50 Hz mode";
    call<draw_env_set_defaults>(m.ctx, at, 0, 0, 320, 289);
    EXPECT_EQ(env.draw_on_display(), 0);
    call<video_mode_set>(m.ctx, 0);

    // A full-VRAM clear: the width becomes 1023, so a rectangle drawn through the offset.
    call<draw_env_set_defaults>(m.ctx, at, 0, 0, 1024, 512);
    env.set_offset_x(16);
    env.set_offset_y(8);
    env.set_clear_background(1);
    env.set_background_r(1);
    env.set_background_g(2);
    env.set_background_b(3);
    EXPECT_EQ(call<draw_env_build_packet>(m.ctx, env.packet_address(), at), 9u);
    const std::vector<u32> want = {0xe3000000, 0xe4000000 | 1023 | 511 << 10, 0xe5000000 | 16 | 8 << 11,
                                   0xe1000000 | 10 | 0x200, 0xe2000000, 0xe6000000, 0x60030201,
                                   (u32)(-8) << 16 | ((u32)(-16) & 0xffff), 511u << 16 | 1023};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(env.packet(i + 1), want[i]) << i;
    EXPECT_EQ(env.packet(0) >> 24, 9u);
    env.clip().set_w(64);
    env.clip().set_h(32);
    EXPECT_EQ(call<draw_env_build_packet>(m.ctx, env.packet_address(), at), 9u);
    EXPECT_EQ(env.packet(7), 0x02030201u);
    EXPECT_EQ(env.packet(8), 0u);
    EXPECT_EQ(env.packet(9), 32u << 16 | 64);
    env.clip().set_h(0);  // a height of 0 stays 0
    EXPECT_EQ(call<draw_env_build_packet>(m.ctx, env.packet_address(), at), 9u);
    EXPECT_EQ(env.packet(9), 64u);
    env.clip().set_h(32);
    env.set_clear_background(0);
    recording_backend::clear();
    EXPECT_EQ(call<draw_env_apply>(m.ctx, at).at, at);
    EXPECT_EQ(env.packet(0), 0x06ffffffu);
    EXPECT_EQ(gpu.attr[3], 0xe4000000u | 63 | 31 << 10);  // the GPU took the packet
    EXPECT_EQ(gpu.attr[4], 0xe5000000u | 16 | 8 << 11);
    EXPECT_EQ(gpu_lib(m.ctx).current_draw_env().packet(1), env.packet(1));
    EXPECT_EQ(gpu_lib(m.ctx).current_draw_env().offset_x(), 16);

    EXPECT_EQ(call<gpu_cmd_draw_area_start>(m.ctx, (u32)-5, 600), 0xe3000000u | 511 << 10);
    EXPECT_EQ(call<gpu_cmd_draw_area_end>(m.ctx, 1500, 0x10005), 0xe4000000u | 1023 | 5 << 10);
    EXPECT_EQ(call<gpu_cmd_draw_offset>(m.ctx, (u32)-1, 2), 0xe5000000u | 0x7ff | 2 << 11);
    EXPECT_EQ(call<gpu_cmd_draw_mode>(m.ctx, 1, 0, 0xffff), 0xe1000000u | 0x9ff | 0x400);
    EXPECT_EQ(call<gpu_cmd_texture_window>(m.ctx, 0), 0u);
    set_rect(rect_at, 0x48, 0x130, 0x120, 64);  // only the low 8 bits of each count
    EXPECT_EQ(call<gpu_cmd_texture_window>(m.ctx, rect_at), 0xe2000000u | 28 | 24 << 5 | 9 << 10 | 6 << 15);

    const gpu_packet prim(m.ctx, 0x80176200);
    prim.set_tag(0x00123456);
    set_rect(rect_at, 10, 20, 30, 40);
    call<prim_set_draw_area>(m.ctx, prim, rect_at);
    EXPECT_EQ(prim.tag(), 0x02123456u);
    EXPECT_EQ(prim.command(0), 0xe3000000u | 10 | 20 << 10);
    EXPECT_EQ(prim.command(1), 0xe4000000u | 39 | 59 << 10);
    call<prim_set_draw_offset>(m.ctx, prim, vram_rect(m.ctx, rect_at).y_address());  // the point (y, w)
    EXPECT_EQ(prim.command(0), 0xe5000000u | 20 | 30 << 11);
    EXPECT_EQ(prim.command(1), 0u);
    for (u32 flag : {7u, 1u, 0u}) {
        call<prim_set_mask_mode>(m.ctx, prim, flag);
        EXPECT_EQ(prim.command(0), flag != 0 ? 0xe6000001u : 0xe6000000u) << flag;
    }
    call<prim_set_vram_copy>(m.ctx, prim, rect_at, 100, 200);
    EXPECT_EQ(prim.tag(), 0x05123456u);
    EXPECT_EQ(prim.command(3), 200u << 16 | 100);
    EXPECT_EQ(prim.command(4), 40u << 16 | 30);
    set_rect(rect_at, 10, 20, 0, 40);
    call<prim_set_vram_copy>(m.ctx, prim, rect_at, 100, 200);
    EXPECT_EQ(prim.tag(), 0x00123456u);
    EXPECT_EQ(prim.command(1), 0x80000000u);
}

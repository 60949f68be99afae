#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/core/gte.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/software_renderer.h"
#include "runtime/core/events.h"
#include "runtime/devices/timers.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/ordering_table.h"
#include "tests/support/recording_backend.h"

namespace {

std::vector<std::string> events;

}  // namespace

TEST(gpu_display_list, slots_are_counted_and_packets_executed_with_tags) {
    gpu_machine m;
    ordering_table ot(m.ctx, 0x80100000, 4, 0x80110000);
    ot.add(2, {0x60ffffff, xy(1, 1), 0x00020002});
    EXPECT_EQ(display_list_walk(ot.head(), false), 4);
    EXPECT_TRUE(recording_backend::calls.empty());
    EXPECT_EQ(display_list_walk(ot.head(), true), 4);
    ASSERT_EQ(recording_backend::of("sprite").size(), 1u);
    EXPECT_EQ(gpu.fifo_tag[0], 0x80110004u);
    EXPECT_EQ(gpu.fifo_tag[2], 0x8011000cu);
    EXPECT_EQ(gpu.current_tag, 0u);
    EXPECT_EQ(gpu.slot_index, -1);
    // A head whose next packet is not 4 bytes below counts 1 slot.
    guest_write32(m.ctx, 0x80120000, 0x00130000);
    guest_write32(m.ctx, 0x80130000, 0x00ffffff);
    EXPECT_EQ(display_list_walk(0x80120000, false), 1);
}

TEST(gpu_display_list, runaway_lists_are_cut) {
    gpu_machine m;
    guest_write32(m.ctx, 0x80100000, 0x00100004);
    guest_write32(m.ctx, 0x80100004, 0x00100000);
    display_list_walk(0x80100000, false);
    EXPECT_EQ(m.read_file("qel.log"), "");
    display_list_walk(0x80100000, true);
    EXPECT_EQ(m.read_file("qel.log"), "GPU: runaway display list\n");
}

TEST(gpu_display_list, dma_modes_and_the_precise_flag) {
    gpu_machine m;
    // Block mode: words to GP0.
    u32 words[] = {0x60ffffff, xy(2, 2), 0x00010001};
    for (u32 i = 0; i < 3; ++i) guest_write32(m.ctx, 0x80100000 + 4 * i, words[i]);
    gpu_dma2(0x80100000, 0x00000003, 0x01000001);
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    // Sync mode 1 from GPUREAD into RAM: 2 blocks of 1 word.
    vram_mirror[0] = 0x1111;
    vram_mirror[1] = 0x2222;
    vram_mirror[2] = 0x3333;
    vram_mirror[3] = 0x4444;
    gpu_gp0_write(0xc0000000);
    gpu_gp0_write(0);
    gpu_gp0_write(0x00010004);
    gpu_dma2(0x80100100, 0x00020001, 0x01000200);
    EXPECT_EQ(guest_read32(m.ctx, 0x80100100), 0x22221111u);
    EXPECT_EQ(guest_read32(m.ctx, 0x80100104), 0x44443333u);
    // Linked lists: 1024 slots set the precise flag, fewer clear it.
    ordering_table big(m.ctx, 0x80140000, 1024, 0x80150000);
    gpu_dma2(big.head(), 0, 0x01000401);
    EXPECT_EQ(gpu.precise, 1);
    EXPECT_EQ(gpu.slot_count, 1024);
    ordering_table small(m.ctx, 0x80160000, 8, 0x80170000);
    gpu_dma2(small.head(), 0, 0x01000401);
    EXPECT_EQ(gpu.precise, 0);
    EXPECT_EQ(gpu.slot_count, 8);
}

TEST(gpu_display_list, in_between_pass_gives_back_the_whole_transfer_and_polyline) {
    gpu_machine m;
    recording_backend::with_target = true;
    gpu_set_backend(recording_backend::table());
    gpu_options.interp = 1;
    // A finished 1 x 1 transfer is the state before the list.
    gpu_gp0_write(0xa0000000);
    gpu_gp0_write(0);
    gpu_gp0_write(0x00010001);
    gpu_gp0_write(0x0000abcd);
    ASSERT_EQ(gpu.transfer.state, 0);
    // The list draws a sprite, starts a 2 x 2 transfer it does not finish and
    // leaves a polyline open.
    ordering_table ot(m.ctx, 0x80100000, 4, 0x80110000);
    ot.add(2, {0x60ffffff, xy(1, 1), 0x00020002});
    ot.add(3, {0xa0000000, xy(0, 300), 0x00020002, 0x11112222});
    static gpu_transfer seen_transfer;
    static u8 seen_polyline;
    gpu_links.capture_enabled = [] { return true; };
    gpu_links.capture_display_list = [](u32, int) {
        seen_transfer = gpu.transfer;
        seen_polyline = gpu.polyline_active;
    };
    gpu_dma2(ot.head(), 0, 0x01000401);
    // Between the passes the record is as it was before the list.
    EXPECT_EQ(seen_transfer.state, 0);
    EXPECT_EQ(seen_transfer.width, 1);
    EXPECT_EQ(seen_transfer.index, 1);
    EXPECT_EQ(seen_transfer.buffer, (std::vector<u16>{0xabcd, 0}));
    EXPECT_EQ(seen_polyline, 0);
    std::vector<std::string> ops;
    for (auto& c : recording_backend::calls)
        if (c.op != "upload") ops.push_back(c.op + (c.op == "target" ? std::to_string(c.args[0]) : ""));
    EXPECT_EQ(ops, (std::vector<std::string>{"target1", "sprite", "target0", "sprite"}));
    // The drawing pass leaves the list's own transfer pending.
    EXPECT_EQ(gpu.transfer.state, 1);
    EXPECT_EQ(gpu.transfer.width, 2);
    // A list that leaves a polyline open: closed again between the passes.
    gpu_gp1_write(0x01000000);
    ordering_table lines(m.ctx, 0x80120000, 2, 0x80130000);
    lines.add(1, {0x48ffffff, xy(0, 0), xy(5, 5)});
    seen_polyline = 1;
    gpu_dma2(lines.head(), 0, 0x01000401);
    EXPECT_EQ(seen_polyline, 0);
    EXPECT_EQ(gpu.polyline_active, 1);
    gpu_links.capture_enabled = nullptr;
    gpu_links.capture_display_list = nullptr;
}

// The wide-screen collection pass runs for lists of at most 64 slots, of 1024 or more, and
// for any list once more than 6 frames have passed since the last 3-D frame.
TEST(gpu_display_list, the_collection_pass_follows_slots_and_the_last_3d_frame) {
    struct pass_case {
        int slots;
        s32 frames_since_3d;
        bool pass;
    };
    const pass_case cases[] = {
        {64, 0, true}, {65, 0, false}, {65, 6, false}, {65, 7, true}, {1023, 0, false}, {1024, 0, true},
    };
    static int analysed;
    for (auto c : cases) {
        gpu_machine m;
        analysed = 0;
        gpu_links.widescreen_analyse = [] { ++analysed; };
        gpu_options.hud_fix = 1;
        gpu_options.widescreen = 1;
        gte_horizontal_scale = 0.75f;
        frame_counter = 100;
        gpu.last_3d_frame = 100 - c.frames_since_3d;
        ordering_table ot(m.ctx, 0x80100000, c.slots, 0x80110000);
        gpu_dma2(ot.head(), 0, 0x01000401);
        EXPECT_EQ(analysed, c.pass ? 1 : 0) << c.slots << " slots, " << c.frames_since_3d << " frames";
        gte_horizontal_scale = 1.0f;
    }
}

// The in-between pass records its drawing offset as an interpolation region when a list of
// 1024 slots or more drew 3-D.
TEST(gpu_display_list, a_1024_slot_list_with_3d_records_its_region) {
    gpu_machine m;
    recording_backend::with_target = true;
    gpu_set_backend(recording_backend::table());
    gpu_options.interp = 1;
    gpu_gp0_write(0xe5000000 | 8 | 16 << 11);
    ordering_table ot(m.ctx, 0x80100000, 1024, 0x80110000);
    ot.add(100, {0x20ffffff, xy(0, 0), xy(4, 0), xy(0, 6)});
    gpu_dma2(ot.head(), 0, 0x01000401);
    bool found = false;
    for (const auto& r : gpu.regions) found = found || (r.valid && r.x == 8 && r.y == 16);
    EXPECT_TRUE(found);
}

TEST(gpu_timing, scanlines_keep_the_exact_line_length) {
    gpu_machine m;
    // Hardware time stands still here, so each deadline is the delay armed.
    std::vector<s64> delays;
    auto armed = [] { return event_deadline[slot_gpu] - hw_now(); };
    gpu_init();
    ASSERT_EQ(armed(), 2168);
    for (int i = 0; i < 11 * 263; ++i) {
        scanline_event(0, 0);
        delays.push_back(armed());
    }
    s64 sum = 0;
    for (size_t i = 0; i < delays.size(); ++i) {
        sum += delays[i];
        if (i % 11 == 10) {
            ASSERT_EQ(sum, (s64)(i + 1) / 11 * 23891) << i;
        }
    }
    EXPECT_EQ(frame_counter, 11);
    // Lateness shortens the next delay, never below 1.
    scanline_event(0, 5000);
    EXPECT_EQ(armed(), 1);
    // 50 Hz: 23842 per 11 lines.
    gpu_gp1_write(0x08000008);
    gpu.scanline_remainder = 0;
    s64 pal = 0;
    for (int i = 0; i < 11; ++i) {
        scanline_event(0, 0);
        pal += armed();
    }
    EXPECT_EQ(pal, 23842);
    EXPECT_EQ(dot_clock_divider, 10u);  // display mode 0: 256 wide
}

TEST(gpu_timing, vertical_blank_line_and_interrupt) {
    gpu_machine m;

    struct {
        u32 mode;
        s32 y2;
        s32 vblank;
    } cases[] = {{0x00, 256, 256}, {0x00, 240, 240}, {0x00, 150, 256}, {0x08, 150, 291}, {0x08, 300, 300},
                 // y2 counts from line 200 up to the last line of the frame (262, or 313 at 50 Hz).
                 {0x00, 200, 200}, {0x00, 199, 256}, {0x00, 262, 262}, {0x00, 263, 256},
                 {0x08, 313, 313}, {0x08, 314, 291}};
    for (auto c : cases) {
        gpu_gp1_write(0x08000000 | c.mode);
        gpu_gp1_write(0x07000000 | 16 | (u32)c.y2 << 10);
        gpu.scanline = 0;
        irq_stat = 0;
        int frames = frame_counter, line = -1;
        for (int i = 0; i < 320 && line < 0; ++i) {
            scanline_event(0, 0);
            if (irq_stat & (1u << irq_vblank)) line = gpu.scanline;
        }
        EXPECT_EQ(line, c.vblank) << c.mode << " " << c.y2;
        EXPECT_EQ(frame_counter, frames + 1);
    }
}

TEST(gpu_frame_end, callbacks_then_the_display_record_to_the_frame_end_link) {
    gpu_machine m;
    events.clear();
    gpu_gp1_write(0x05000000 | 64 | 256 << 10);
    gpu_links.run_frame_callbacks = [] { events.push_back("callbacks " + std::to_string(frame_counter)); };
    gpu_links.frame_end = [](const display_record& d) {
        events.push_back("frame end " + std::to_string(frame_counter) + " at " + std::to_string(d.x) + "," +
                         std::to_string(d.y) + " " + std::to_string(d.width));
    };
    gpu_frame_end();
    EXPECT_EQ(events, (std::vector<std::string>{"callbacks 1", "frame end 1 at 64,256 256"}));
    EXPECT_EQ(gpu.field, 1u);
    EXPECT_TRUE(recording_backend::calls.empty());  // presenting is the shell's business
    // Unconnected, the frame still ends.
    gpu_links = {};
    gpu_frame_end();
    EXPECT_EQ(frame_counter, 2);
    EXPECT_EQ(gpu.field, 0u);
}

TEST(gpu_save_state, round_trip_restores_registers_transfer_and_both_images) {
    gpu_machine m;
    gpu_gp0_write(0xe1003023);  // 4-bit page, both rectangle flips
    gpu_gp0_write(0xe5000000 | 5 | 7 << 11);
    gpu_gp0_write(0x02ff0000);
    gpu_gp0_write(0);
    gpu_gp0_write(0x00100010);
    for (int i = 0; i < 16; ++i) vram_mirror[480 * vram_width + i] = (u16)(0x100 + i);
    gpu_gp0_write(0x6c808080);  // a 1 x 1 sprite loads that palette into the cache
    gpu_gp0_write(xy(300, 300));
    gpu_gp0_write(480u << 22);
    ASSERT_TRUE(sw_palette_cache.valid);
    const palette_cache cache_before = sw_palette_cache;
    gpu_gp0_write(0xa0000000);
    gpu_gp0_write(xy(100, 100));
    gpu_gp0_write(0x00010003);
    gpu_gp0_write(0x55556666);  // transfer pending at index 2 of 3
    gpu_gp1_write(0x05000000 | 64);
    vram_mirror[5000] = 0x1234;  // this backend keeps VRAM in the mirror
    gpu_state before = gpu;
    std::vector<u16> vram_before(vram_mirror, vram_mirror + vram_width * vram_height);
    FILE* f = std::tmpfile();
    state_stream w{f, 0, 1};
    gpu_state_section(w);
    ASSERT_TRUE(w.ok);
    // Registers 145, FIFO 140, transfer 28 + 4 halfwords, polyline 52, timing 16, two
    // images, palette cache 13 + 512.
    EXPECT_EQ(std::ftell(f), 145 + 140 + 28 + 8 + 52 + 16 + 2 * 1048576 + 525);
    gpu_reset();
    ASSERT_FALSE(sw_palette_cache.valid);
    gpu_set_backend(recording_backend::table());
    gpu.last_scope_frame = 50;
    std::rewind(f);
    state_stream r{f, 1, 1};
    gpu_state_section(r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(gpu.status, before.status);
    EXPECT_EQ(std::memcmp(&gpu.draw, &before.draw, sizeof(draw_state)), 0);
    EXPECT_EQ(gpu.draw.sprite_flip_x + gpu.draw.sprite_flip_y, 2);
    EXPECT_EQ(std::memcmp(&sw_palette_cache, &cache_before, sizeof(palette_cache)), 0);
    EXPECT_EQ(gpu.offset_x, 5);
    EXPECT_EQ(gpu.display_x, 64);
    EXPECT_EQ(gpu.transfer.state, 1);
    EXPECT_EQ(gpu.transfer.index, 2);
    EXPECT_EQ(gpu.transfer.buffer, before.transfer.buffer);
    EXPECT_EQ(gpu.last_scope_frame, -100);
    EXPECT_EQ(std::vector<u16>(vram_mirror, vram_mirror + vram_width * vram_height), vram_before);
    gpu_gp0_write(0x00007777);
    EXPECT_EQ(gpu.transfer.state, 0);
    EXPECT_EQ(vram_mirror[100 * vram_width + 102], 0x7777);
    std::fclose(f);
}

TEST(gpu_save_state, corrupted_sections_fail_without_touching_anything) {
    gpu_machine m;
    gpu_gp0_write(0xa0000000);
    gpu_gp0_write(0);
    gpu_gp0_write(0x00020002);  // 2 x 2 transfer pending, 5 halfwords buffered
    FILE* f = std::tmpfile();
    state_stream w{f, 0, 1};
    gpu_state_section(w);
    ASSERT_TRUE(w.ok);
    // Offsets of the checked fields in the section.
    constexpr long fifo_pos = 273, fifo_len = 277, t_state = 285, t_x = 289, t_y = 293, t_width = 297,
                   t_height = 301, t_index = 305, t_count = 309;
    constexpr long cache = 145 + 140 + 28 + 10 + 52 + 16 + 2 * 1048576, cache_depth = cache + 1,
                   cache_x = cache + 5, cache_y = cache + 9;
    struct {
        long offset;
        u32 value;
    } cases[] = {
        {0, 0x58585858},     {fifo_pos, 16},  {fifo_pos, 0xffffffff}, {fifo_len, 13}, {t_state, 3},
        {t_x, 1024},         {t_y, 512},      {t_width, 0},           {t_width, 1025}, {t_height, 0},
        {t_height, 513},     {t_index, 5},    {t_count, 4},           {t_count, 6},    {t_count, 0x4000001},
        {t_width, 1},  // buffer count no longer width x height + 1
        {cache, 2},          {cache_depth, 2}, {cache_x, 1024},       {cache_y, 512},
    };
    for (auto c : cases) {
        gpu_reset();
        gpu_gp0_write(0x02ffffff);
        gpu_gp0_write(0);
        gpu_gp0_write(0x00010010);  // a mark in VRAM the load must not replace
        gpu.display_x = 77;
        sw_palette_cache.valid = 1;
        FILE* bad = std::tmpfile();
        std::rewind(f);
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) std::fwrite(buffer, 1, n, bad);
        std::fseek(bad, c.offset, SEEK_SET);
        std::fwrite(&c.value, 4, 1, bad);
        std::rewind(bad);
        state_stream r{bad, 1, 1};
        gpu_state_section(r);
        EXPECT_FALSE(r.ok) << c.offset << " " << c.value;
        EXPECT_EQ(gpu.display_x, 77);
        EXPECT_EQ(gpu.transfer.state, 0);
        EXPECT_EQ(vram_mirror[0], 0x7fff);
        EXPECT_TRUE(sw_palette_cache.valid);
        std::fclose(bad);
    }
    std::fclose(f);
}

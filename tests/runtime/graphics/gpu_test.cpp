#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gpu.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/recording_backend.h"

namespace {

void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
}

}  // namespace

TEST(gpu_commands, lengths_by_command_byte) {
    struct {
        u32 command;
        int length;
    } cases[] = {
        {0x00, 1}, {0x01, 1}, {0x02, 3},  {0x1f, 1},  {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2c, 9},
        {0x30, 6}, {0x34, 9}, {0x38, 8},  {0x3c, 12}, {0x40, 3}, {0x48, 3}, {0x50, 4}, {0x58, 4},
        {0x60, 3}, {0x64, 4}, {0x68, 2},  {0x6c, 3},  {0x74, 3}, {0x7c, 3}, {0x80, 4}, {0x9f, 4},
        {0xa0, 3}, {0xc0, 3}, {0xdf, 3},  {0xe1, 1},  {0xe6, 1}, {0xff, 1},
    };
    for (auto c : cases) EXPECT_EQ(gp0_command_length(c.command), c.length) << std::hex << c.command;
}

TEST(gpu_commands, words_collect_until_the_command_is_complete) {
    gpu_machine m;
    // 16 x 16 textured rectangle: 0x7c reads three words, 0x64 (variable) four.
    gp0({0x7c808080, 0x00100020});
    EXPECT_TRUE(recording_backend::calls.empty());
    gp0({0x00003040});
    ASSERT_EQ(recording_backend::of("sprite").size(), 1u);
    EXPECT_EQ(recording_backend::of("sprite")[0].args, (std::vector<s32>{0x20, 0x10, 16, 16, 0x40, 0x30, 0x808080}));
    gp0({0x64808080, 0x00000000, 0x00000000});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    gp0({0x00050007});
    auto sprites = recording_backend::of("sprite");
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[1].args[2], 7);
    EXPECT_EQ(sprites[1].args[3], 5);
    // Undefined commands are single words and ignored.
    gp0({0x03000000, 0xe7000000});
    EXPECT_EQ(gpu.fifo_pos, 0);
}

TEST(gpu_commands, attribute_words_and_status_bits) {
    gpu_machine m;
    EXPECT_EQ(gpu_status_read(), 0x14802000u);  // reset word: ready for commands and DMA, no VRAM to send
    gp0({0xe1000000 | 0x1ff | 1 << 9 | 1 << 11});
    EXPECT_EQ(gpu.draw.page_x, 15 * 64);
    EXPECT_EQ(gpu.draw.page_y, 256);
    EXPECT_EQ(gpu.draw.semi_mode, 3);
    EXPECT_EQ(gpu.draw.colour_depth, 2);  // 3 is stored as 2
    EXPECT_EQ(gpu_status_read() & 0x87ff, 0x3ffu);  // bit 15 only when texture disabling is permitted
    gpu_gp1_write(0x09000001);
    gp0({0xe1000800});
    EXPECT_EQ(gpu_status_read() & 0x8000, 0x8000u);
    gp0({0xe2000000 | 1 | 2 << 5 | 3 << 10 | 4 << 15});
    EXPECT_EQ(gpu.draw.window_mask_x, 8);
    EXPECT_EQ(gpu.draw.window_mask_y, 16);
    EXPECT_EQ(gpu.draw.window_offset_x, 24);
    EXPECT_EQ(gpu.draw.window_offset_y, 32);
    gp0({0xe3000000 | 5 | 6 << 10, 0xe4000000 | 300 | 200 << 10, 0xe5000000 | 0x7ff | 0x400 << 11});
    EXPECT_EQ(gpu.draw.clip_x1, 5);
    EXPECT_EQ(gpu.draw.clip_y1, 6);
    EXPECT_EQ(gpu.draw.clip_x2, 300);
    EXPECT_EQ(gpu.draw.clip_y2, 200);
    EXPECT_EQ(gpu.offset_x, -1);
    EXPECT_EQ(gpu.offset_y, -1024);
    gp0({0xe6000003});
    EXPECT_EQ(gpu.draw.set_mask, 1);
    EXPECT_EQ(gpu.draw.check_mask, 1);
    EXPECT_EQ(gpu_status_read() & 0x1800, 0x1800u);
    // DMA direction sets the request bit for 1..3 while the GPU is free (the
    // attribute commands' few clocks have passed).
    guest_cpu.cycles += 10;
    for (u32 dir = 0; dir < 4; ++dir) {
        gpu_gp1_write(0x04000000 | dir);
        EXPECT_EQ((gpu_status_read() >> 25) & 1, dir ? 1u : 0u) << dir;
    }
    // Interlace: bit 13 follows the field, bit 31 the field inside the displayed lines.
    gpu_gp1_write(0x08000000 | 1 << 5);
    gpu.scanline = 100;
    gpu.field = 1;
    EXPECT_EQ(gpu_status_read() & (1u << 31 | 1u << 13), 1u << 31 | 1u << 13);
    gpu.field = 0;
    EXPECT_EQ(gpu_status_read() & (1u << 31 | 1u << 13), 0u);
    gpu_gp1_write(0x08000000);
    gpu.scanline = 101;
    EXPECT_EQ(gpu_status_read() & (1u << 31 | 1u << 13), 1u << 31 | 1u << 13);
    gpu.scanline = 300;  // outside the vertical range
    EXPECT_EQ(gpu_status_read() >> 31, 0u);
    // The range's first line is inside it, its end line is not (odd lines of
    // a range from 17 to 21).
    gpu_gp1_write(0x07000000 | 17 | 21 << 10);
    for (s32 line : {17, 19, 21}) {
        gpu.scanline = line;
        EXPECT_EQ(gpu_status_read() >> 31, line < 21 ? 1u : 0u) << line;
    }
    // GPU information through the read latch.
    gpu_gp1_write(0x10000007);
    EXPECT_EQ(gpu_read(), 2u);
    gpu_gp1_write(0x10000000);
    EXPECT_EQ(gpu_read(), 2u);
    gpu_gp1_write(0x10000004);
    EXPECT_EQ(gpu_read(), (u32)(300 | 200 << 10));
    gpu_gp1_write(0x10000005);
    EXPECT_EQ(gpu_read(), 0x7ffu | 0x400u << 11);
    // 0x1f is still an information request; 0x20 and 0x3f are not.
    gpu_gp1_write(0x1f000007);
    EXPECT_EQ(gpu_read(), 2u);
    gpu_gp1_write(0x20000004);
    gpu_gp1_write(0x3f000004);
    EXPECT_EQ(gpu_read(), 2u);
}

TEST(gpu_commands, rectangle_flip_bits_and_texture_disable_status) {
    gpu_machine m;
    // E1 bits 12 and 13 reach the state rectangles are drawn with.
    gp0({0xe1000000 | 1 << 12});
    EXPECT_EQ(gpu.draw.sprite_flip_x, 1);
    EXPECT_EQ(gpu.draw.sprite_flip_y, 0);
    gp0({0xe1000000 | 1 << 13});
    EXPECT_EQ(gpu.draw.sprite_flip_x, 0);
    EXPECT_EQ(gpu.draw.sprite_flip_y, 1);
    gp0({0xe1000000 | 3 << 12, 0x7c808080, 0, 0});
    auto sprites = recording_backend::of("sprite");
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].state.sprite_flip_x, 1);
    EXPECT_EQ(sprites[0].state.sprite_flip_y, 1);
    // A polygon's page word carries no flip bits and leaves them alone.
    const u32 page_with_disable = (5u | 1u << 11) << 16;
    gp0({0x24808080, 0, 0, 0x00000004, page_with_disable, 0x00040000, 0});
    EXPECT_EQ(gpu.draw.sprite_flip_x, 1);
    EXPECT_EQ(gpu_status_read() & 0x8000, 0u);  // bit 11 without permission
    // With GP1 09 permitting, bit 15 follows bit 11 of E1 and of a polygon's
    // page word; taking the permission back makes later words clear it.
    gpu_gp1_write(0x09000001);
    gp0({0x24808080, 0, 0, 0x00000004, page_with_disable, 0x00040000, 0});
    EXPECT_EQ(gpu_status_read() & 0x81ff, 0x8005u);
    gp0({0x24808080, 0, 0, 0x00000004, 5u << 16, 0x00040000, 0});
    EXPECT_EQ(gpu_status_read() & 0x8000, 0u);
    gp0({0xe1000800});
    EXPECT_EQ(gpu_status_read() & 0x8000, 0x8000u);
    gpu_gp1_write(0x09000000);
    gp0({0x24808080, 0, 0, 0x00000004, page_with_disable, 0x00040000, 0});
    EXPECT_EQ(gpu_status_read() & 0x8000, 0u);
    gpu_gp1_write(0x09000001);
    gp0({0xe1000800});
    gpu_gp1_write(0x09000000);
    gp0({0xe1000800});
    EXPECT_EQ(gpu_status_read() & 0x8000, 0u);
    // GP1 0 clears the flips with the rest of the state.
    gpu_gp1_write(0);
    EXPECT_EQ(gpu.draw.sprite_flip_x, 0);
    EXPECT_EQ(gpu.draw.sprite_flip_y, 0);
}

TEST(gpu_commands, palette_overwritten_between_sprites_shows_after_clear_cache) {
    gpu_machine m;
    // 4-bit page 1 (x 64): texel 0 is index 1. Palette at (0, 500).
    const u32 clut = (u32)(500 << 6) << 16;
    auto palette = [](u16 colour) { gp0({0xa0000000, 500u << 16, 0x00010002, (u32)colour << 16}); };
    auto sprite = [&](int x) {
        gp0({0x6d808080, (u32)x, clut});
        return vram_mirror[x];
    };
    gp0({0xe1000001, 0xa0000000, 64, 0x00010001, 0x1111});
    palette(0x1234);
    EXPECT_EQ(sprite(0), 0x1234);
    palette(0x4321);  // VRAM changes; the cache does not
    EXPECT_EQ(vram_mirror[500 * vram_width + 1], 0x4321);
    EXPECT_EQ(sprite(1), 0x1234);
    gp0({0x01000000});
    EXPECT_EQ(sprite(2), 0x4321);
    // A clear cache inside a collection pass leaves the cache alone.
    palette(0x5555);
    gpu.collect = 1;
    gp0({0x01000000});
    gpu.collect = 0;
    EXPECT_EQ(sprite(3), 0x4321);
}

TEST(gpu_commands, interrupt_command_and_acknowledge) {
    gpu_machine m;
    gp0({0x1f000000});
    EXPECT_EQ(irq_stat, 1u << irq_gpu);
    EXPECT_TRUE(gpu_status_read() & (1u << 24));
    gpu_gp1_write(0x02000000);
    EXPECT_FALSE(gpu_status_read() & (1u << 24));
    gpu.no_side_effects = 1;
    irq_stat = 0;
    gp0({0x1f000000});
    EXPECT_EQ(irq_stat, 0u);
}

TEST(gpu_commands, transfers_fill_and_copy) {
    gpu_machine m;
    // 3 x 1 halfwords take two words; the high half of the second is dropped.
    gp0({0xa0000000, 0x00020010, 0x00010003, 0x22221111});
    EXPECT_TRUE(recording_backend::of("upload").empty());
    gp0({0x44443333});
    auto up = recording_backend::of("upload");
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].args, (std::vector<s32>{16, 2, 3, 1}));
    EXPECT_EQ(up[0].data, (std::vector<u16>{0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(gpu.transfer.state, 0);
    // Read back through GPUREAD: 3 halfwords, the last word's high half is 0.
    gp0({0xc0000000, 0x00020010, 0x00010003});
    EXPECT_EQ(gpu.transfer.state, 2);
    EXPECT_EQ(gpu_read(), 0x22221111u);
    EXPECT_EQ(gpu_read(), 0x00003333u);
    EXPECT_EQ(gpu.transfer.state, 0);
    EXPECT_EQ(gpu_read(), 0x00003333u);  // the latch keeps the last word
    // Fill: width field 1 fills 16 pixels, 0 nothing; x aligned down to 16.
    gp0({0x02123456, 0x00050017, 0x00020001});
    gp0({0x02123456, 0x00050017, 0x00020000});
    auto fills = recording_backend::of("fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].args, (std::vector<s32>{16, 5, 16, 2, 0x123456}));
    // Copy: a size word of 0 copies 1024 x 512.
    gp0({0x80000000, 0x00010002, 0x00030004, 0});
    auto copies = recording_backend::of("copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args, (std::vector<s32>{2, 1, 4, 3, 1024, 512}));
    // GP1 01 ends a pending transfer.
    gp0({0xa0000000, 0, 0x00020002, 0x1});
    gpu_gp1_write(0x01000000);
    EXPECT_EQ(gpu.transfer.state, 0);
}

TEST(gpu_commands, polylines_end_at_the_terminator) {
    gpu_machine m;
    // Flat polyline of four vertices: three lines.
    gp0({0x48ffffff, 0x00000000, 0x00000010, 0x00100010, 0x00100000, 0x55555555});
    auto lines = recording_backend::of("segment");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].args, (std::vector<s32>{16, 16, 0xffffff, 0, 16, 0xffffff}));
    EXPECT_EQ(gpu.polyline_active, 0);
    // Shaded: colour and vertex words alternate.
    recording_backend::clear();
    gp0({0x58000011, 0x00000000, 0x00000022, 0x00000005, 0x00000033, 0x00050005, 0x50005000});
    lines = recording_backend::of("segment");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].args, (std::vector<s32>{5, 0, 0x22, 5, 5, 0x33}));
    EXPECT_EQ(lines[1].state.gouraud, 1);
}

TEST(gpu_commands, reset_and_display_snapshot) {
    gpu_machine m;
    struct {
        u32 mode;         // GP1 08 word bits
        s32 y1, y2;
        s32 width, height;
    } cases[] = {
        {0x00, 16, 256, 256, 240},  {0x01, 16, 256, 320, 240}, {0x02, 16, 256, 512, 240},
        {0x03, 16, 256, 640, 240},  {0x40, 16, 256, 368, 240}, {0x24, 16, 256, 256, 480},
        {0x08, 20, 308, 256, 288},  {0x08, 20, 320, 256, 256}, {0x00, 100, 50, 256, 240},
        {0x00, 16, 216, 256, 200},
        // An empty range, and one line past each limit: 241 lines, and 289 in the 50 Hz mode.
        {0x00, 16, 16, 256, 240},   {0x00, 16, 17, 256, 1},    {0x00, 16, 257, 256, 240},
        {0x08, 20, 309, 256, 256},
    };
    for (auto c : cases) {
        gpu_gp1_write(0x08000000 | c.mode);
        gpu_gp1_write(0x07000000 | (u32)c.y1 | (u32)c.y2 << 10);
        display_record d = display_snapshot();
        EXPECT_EQ(d.width, c.width) << std::hex << c.mode;
        EXPECT_EQ(d.height, c.height) << std::hex << c.mode << " " << c.y1 << ".." << c.y2;
        EXPECT_EQ(d.width_again, d.width);
        EXPECT_EQ(d.height_again, d.height);
    }
    gpu_gp1_write(0x08000010);
    gpu_gp1_write(0x03000001);
    gpu_gp1_write(0x05000000 | 320 | 240 << 10);
    display_record d = display_snapshot();
    EXPECT_EQ(d.colour_24bit, 1);
    EXPECT_EQ(d.display_disabled, 1);
    EXPECT_EQ(d.x, 320);
    EXPECT_EQ(d.y, 240);
    EXPECT_EQ(gpu.flips, 1u);
    gpu_gp1_write(0x05000000 | 320 | 240 << 10);
    EXPECT_EQ(gpu.flips, 1u);
    gp0({0xe5000000 | 8, 0xe3000010});
    gpu_gp1_write(0);
    EXPECT_EQ(gpu.status, 0x14802000u);
    EXPECT_EQ(gpu.display_x, 0);
    EXPECT_EQ(gpu.range_x2, 3072);
    EXPECT_EQ(gpu.offset_x, 0);
    EXPECT_EQ(gpu.draw.clip_x1, 0);
    EXPECT_EQ(gpu.draw.squeeze_factor, 1.0f);
}

// Bit 27 (VRAM ready to send) follows the words a VRAM-to-CPU read has left
// for GPUREAD; bit 28 (ready for a DMA block) never drops, drawing included.
TEST(gpu_status, ready_bits_follow_the_vram_read) {
    struct step {
        const char* what;
        std::vector<u32> gp0_words;
        int reads;  // GPUREAD words taken after the GP0 words
        bool vram_ready;
    };
    const step steps[] = {
        {"after reset", {}, 0, false},
        {"read of 3 x 2 started: three words to take", {0xc0000000, 0x00000010, 0x00020003}, 0, true},
        {"one word taken", {}, 1, true},
        {"two words taken", {}, 1, true},
        {"the last word taken", {}, 1, false},
        {"GPUREAD past the end gives the latch", {}, 1, false},
        {"upload in progress", {0xa0000000, 0, 0x00020002, 0x1}, 0, false},
        {"upload done", {0x2}, 0, false},
        {"fill of all VRAM", {0x02000000, 0, 0x01ff03f0}, 0, false},
        {"copy of all VRAM", {0x80000000, 0, 0, 0}, 0, false},
        {"read of one pixel", {0xc0000000, 0, 0x00010001}, 0, true},
        {"its only word taken", {}, 1, false},
        {"read ended by GP1 01 before its words are taken", {0xc0000000, 0, 0x00010004}, 0, true},
    };
    gpu_machine m;
    for (const auto& s : steps) {
        for (u32 w : s.gp0_words) gpu_gp0_write(w);
        for (int i = 0; i < s.reads; ++i) gpu_read();
        const u32 status = gpu_status_read();
        EXPECT_EQ((status >> 27) & 1, s.vram_ready ? 1u : 0u) << s.what;
        EXPECT_EQ((status >> 28) & 1, 1u) << s.what;
    }
    gpu_gp1_write(0x01000000);
    EXPECT_EQ((gpu_status_read() >> 27) & 1, 0u) << "read dropped by the command buffer reset";
    // The DMA request (25) stays on in the GPU-to-CPU direction, read or not.
    gpu_gp1_write(0x04000003);
    EXPECT_EQ((gpu_status_read() >> 25) & 1, 1u);
    gp0({0xc0000000, 0, 0x00010002});
    EXPECT_EQ((gpu_status_read() >> 25) & 1, 1u);
    gpu_read();
    EXPECT_EQ((gpu_status_read() >> 25) & 1, 1u);
}

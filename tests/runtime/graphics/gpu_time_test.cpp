// GPU time: what each command costs, the busy bits of GPUSTAT while the work
// lasts, DMA completion at its end, and the work limit of one transfer.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/events.h"
#include "runtime/core/guest_wait.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gpu.h"
#include "tests/support/recording_backend.h"

namespace {

constexpr u32 gp0 = 0x1f801810, gp1 = 0x1f801814;
constexpr u32 dpcr = 0x1f8010f0, dma2_madr = 0x1f8010a0, dma2_bcr = 0x1f8010a4, dma2_chcr = 0x1f8010a8;
// Ready for a command; a DMA block (bit 28) is always taken, drawing being
// done at once.
constexpr u32 ready_bits = 1u << 26;

u32 xy(int x, int y) { return (u32)(x & 0x7ff) | (u32)(y & 0x7ff) << 16; }

u32 status(guest_context& ctx) { return guest_read32(ctx, gp1); }
s64 busy_left() { return gpu.busy_until - hw_now(); }

void start_dma2(guest_context& ctx, u32 madr, u32 bcr, u32 chcr) {
    guest_write32(ctx, dpcr, guest_read32(ctx, dpcr) | 0x800);
    guest_write32(ctx, dma2_madr, madr);
    guest_write32(ctx, dma2_bcr, bcr);
    guest_write32(ctx, dma2_chcr, chcr);
}

std::string log_of(const fresh_machine& m) { return m.read_file("qel.log"); }

size_t count_of(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

}  // namespace

// Work in GPU clocks: the words of the command, then per pixel one (one more
// textured, one more blended), two per copied pixel, one per transferred one.
TEST(gpu_time, each_command_keeps_the_gpu_busy_for_its_work) {
    struct command_case {
        const char* what;
        std::vector<u32> words;
        u64 clocks;
    };
    const command_case cases[] = {
        {"fill 320 x 240", {0x02000000, 0, 240u << 16 | 320}, 3 + 320 * 240},
        {"copy of all VRAM", {0x80000000, 0, 0, 0}, 4 + 2 * 1024 * 512},
        {"flat triangle", {0x20ffffff, xy(0, 0), xy(100, 0), xy(0, 100)}, 4 + 5000},
        {"blended triangle", {0x22ffffff, xy(0, 0), xy(100, 0), xy(0, 100)}, 4 + 2 * 5000},
        {"textured quad 10 x 10", {0x2c808080, xy(0, 0), 0, xy(10, 0), 0, xy(0, 10), 0, xy(10, 10), 0}, 9 + 2 * 100},
        {"textured sprite 16 x 16", {0x64808080, xy(0, 0), 0, 16u << 16 | 16}, 4 + 2 * 256},
        {"flat sprite of the fixed 16 x 16 size", {0x78ffffff, xy(0, 0)}, 2 + 256},
        {"line of 10 pixels", {0x40ffffff, xy(0, 0), xy(9, 3)}, 3 + 10},
        {"triangle off the drawing area", {0x20ffffff, xy(0, 0), xy(1000, 0), xy(0, 500)}, 4 + 100 * 100},
        {"read of 4 x 2", {0xc0000000, 0, 2u << 16 | 4}, 3 + 8},
        {"upload of 3 x 1 with its data", {0xa0000000, 0, 1u << 16 | 3, 0x11111111, 0x2222}, 3 + 2 + 3},
        {"texture page", {0xe1000000}, 1},
    };
    for (const auto& c : cases) {
        gpu_machine m(false);
        if (std::string(c.what) == "triangle off the drawing area") {
            guest_write32(m.ctx, gp0, 0xe3000000);                  // 0,0 ..
            guest_write32(m.ctx, gp0, 0xe4000000 | 99u << 10 | 99);  // .. 99,99
            m.ctx.cycles += 1000;  // the two words' clock has passed
        }
        for (u32 w : c.words) guest_write32(m.ctx, gp0, w);
        EXPECT_EQ(busy_left(), gpu_hw_cycles(c.clocks)) << c.what;
    }
}

TEST(gpu_time, status_shows_the_gpu_busy_while_its_work_lasts) {
    // DMA direction, GPU busy -> bits 25 (DMA request), 26, 27, 28.
    struct status_case {
        u32 direction;
        bool busy;
        u32 bits;
    };
    const status_case cases[] = {
        {0, false, 0b1010}, {1, false, 0b1011}, {2, false, 0b1011}, {3, false, 0b1011},
        {0, true, 0b1000},  {1, true, 0b1001},  {2, true, 0b1001},  {3, true, 0b1001},
    };
    for (auto c : cases) {
        gpu_machine m(false);
        guest_write32(m.ctx, gp1, 0x04000000 | c.direction);
        if (c.busy) {
            for (u32 w : {0x02000000u, 0u, 16u << 16 | 16}) guest_write32(m.ctx, gp0, w);
        }
        EXPECT_EQ((status(m.ctx) >> 25) & 15, c.bits) << c.direction << " " << c.busy;
    }
    // The fill's 259 clocks are 165 hardware cycles: ready again after them.
    gpu_machine m(false);
    for (u32 w : {0x02000000u, 0u, 16u << 16 | 16}) guest_write32(m.ctx, gp0, w);
    EXPECT_EQ(status(m.ctx) & ready_bits, 0u);
    m.ctx.cycles += 82;  // 164 hardware cycles
    EXPECT_EQ(status(m.ctx) & ready_bits, 0u);
    m.ctx.cycles += 1;
    EXPECT_EQ(status(m.ctx) & ready_bits, ready_bits);
    // A GPU reset drops the work in hand.
    guest_write32(m.ctx, gp0, 0x80000000);
    for (int i = 0; i < 3; ++i) guest_write32(m.ctx, gp0, 0);
    EXPECT_EQ(status(m.ctx) & ready_bits, 0u);
    guest_write32(m.ctx, gp1, 0x01000000);
    EXPECT_EQ(status(m.ctx) & ready_bits, ready_bits);
}

// A one-packet list linked to itself that copies all of VRAM: the walk stops
// once the work passes an eighth of a second, and the DMA completes when the
// GPU is done with it, not before.
TEST(gpu_time, self_linked_copy_list_is_cut_by_its_work_and_completes_when_done) {
    gpu_machine m(false);
    const u32 packet = 0x80100000;
    for (u32 i = 0; i < 5; ++i) guest_write32(m.ctx, packet + 4 * i, i == 0 ? 0x04100000u : i == 1 ? 0x80000000u : 0u);
    start_dma2(m.ctx, packet, 0, 0x01000401);
    // Each packet moves five words and costs the copy's four words and 2 x
    // 1024 x 512 copied pixels; the seventh takes the work past the limit.
    const u64 per_copy = 4 + 2 * 1024 * 512;
    ASSERT_LE(6 * (per_copy + 5), gpu_dma_work_limit);
    ASSERT_GT(7 * (per_copy + 5), gpu_dma_work_limit);
    EXPECT_EQ(recording_backend::of("copy").size(), 7u);
    EXPECT_EQ(count_of(log_of(m), "GPU: display list cut: more work than the GPU does in 125 ms\n"), 1u);
    EXPECT_EQ(busy_left(), gpu_hw_cycles(7 * per_copy));
    EXPECT_EQ(status(m.ctx) & ready_bits, 0u);

    const s64 done = gpu.busy_until;
    while (guest_read32(m.ctx, dma2_chcr) & 0x01000000) idle_until_event(m.ctx);
    EXPECT_GE(hw_now(), done);
    EXPECT_LT(hw_now(), done + 2 * event_max_wait);
    EXPECT_EQ(status(m.ctx) & ready_bits, ready_bits);
}

TEST(gpu_time, endless_block_transfer_is_cut_by_its_work) {
    gpu_machine m(false);
    // 65535 blocks of 65535 words of zeros: each word is moved and is a no-op
    // command of one clock, so half the limit's words are taken.
    start_dma2(m.ctx, 0x80100000, 0xffffffff, 0x01000201);
    EXPECT_EQ(count_of(log_of(m), "GPU: DMA transfer cut: more work than the GPU does in 125 ms\n"), 1u);
    EXPECT_GE(busy_left(), gpu_hw_cycles(gpu_dma_work_limit / 2));
    EXPECT_LE(busy_left(), gpu_hw_cycles(gpu_dma_work_limit / 2 + 1));
}

// Guest code that writes costly commands without ever waiting stalls once the
// GPU's backlog is long; time, and with it the frames, goes on meanwhile.
TEST(gpu_time, commands_past_the_backlog_stall_the_guest_while_frames_go_on) {
    gpu_machine m(false);
    gpu_init();
    const s64 copy = gpu_hw_cycles(4 + 2 * 1024 * 512);
    const s64 start = hw_now();
    for (int n = 0; n < 40; ++n) {
        for (u32 w : {0x80000000u, 0u, 0u, 0u}) guest_write32(m.ctx, gp0, w);
        EXPECT_LE(busy_left(), gpu_backlog_limit + copy) << n;
    }
    EXPECT_EQ(recording_backend::of("copy").size(), 40u);
    // The guest paid for most of the work in its own time.
    EXPECT_GE(hw_now() - start, 40 * copy - gpu_backlog_limit - copy);
    EXPECT_GE(frame_counter, (s32)((40 * copy - gpu_backlog_limit - copy) / hw_cycles_per_frame) - 1);
}

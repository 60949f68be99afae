#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/records/heap_block.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

class level_buffers_copy : public ::testing::TestWithParam<int> {};

const level_buffers_layout& layout_of(int i) { return *level_buffers_layouts[i]; }

const char* const names[] = {"tovak1", "tovak2a", "tovak2b", "tovak3c", "tovak3d", "tovak3f", "tovak4c"};
u32* const bases[] = {&overlay_base_tovak1,  &overlay_base_tovak2a, &overlay_base_tovak2b, &overlay_base_tovak3c,
                      &overlay_base_tovak3d, &overlay_base_tovak3f, &overlay_base_tovak4c};

struct buffers_machine : level_image_machine {
    const level_buffers_layout& l;
    explicit buffers_machine(int i) : level_image_machine(names[i], bases[i], layout_of(i).image.size), l(layout_of(i)) {
        for (u32 a = heap; a < heap + heap_size; a += 4) guest_write32(ctx, a, 0xdeadbeef);
        call<heap_init>(ctx, heap, heap_size);
    }
    u32 word(u32 offset) { return guest_read32(ctx, l.image.address(offset)); }
    mesh_asset asset() { return mesh_asset(ctx, l.image.address(l.asset())); }
    level_buffer_pair pair() { return level_buffer_pair(ctx, l.image.address(l.pair())); }
    // Calls the image's row at `offset` by its guest address, as level data does.
    void run(u32 offset) { call_address(ctx, l.image.address(offset)); }
};

bool all_zero(guest_context& ctx, u32 at, u32 bytes) {
    for (u32 k = 0; k < bytes; k += 4)
        if (guest_read32(ctx, at + k) != 0) return false;
    return true;
}

}  // namespace

// In every carrying image: zeroed buffers of the three sizes, the pair record
// and the asset filled, the asset's converted bit re-armed, the pair's first
// word untouched; the free clears the three words and gives the heap back.
TEST_P(level_buffers_copy, alloc_hands_out_zeroed_buffers_and_free_clears_them) {
    buffers_machine m(GetParam());
    const mesh_asset asset = m.asset();
    asset.set_flags(0x10000 | 0x800 | 0x1);
    guest_write32(m.ctx, m.pair().at, 0x1234);
    m.run(m.l.alloc);
    const u32 a = m.word(m.l.pointer(0)), b = m.word(m.l.pointer(1)), c = m.word(m.l.pointer(2));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_TRUE(all_zero(m.ctx, a, level_buffers::vertex_bytes));
    EXPECT_TRUE(all_zero(m.ctx, b, level_buffers::primitive_bytes));
    EXPECT_TRUE(all_zero(m.ctx, c, level_buffers::asset_bytes));
    EXPECT_EQ(m.pair().vertices(), a);
    EXPECT_EQ(m.pair().primitives(), b);
    EXPECT_EQ(guest_read32(m.ctx, m.pair().at), 0x1234u);
    EXPECT_EQ(asset.primitives(), c);
    EXPECT_EQ(asset.flags(), 0x801u);
    m.run(m.l.free);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.word(m.l.pointer(i)), 0u);
    EXPECT_GT(heap_block(m.ctx, a - heap_block::record_size).size(), 0);  // free again
    EXPECT_EQ(asset.primitives(), c);  // the free leaves the asset and pair alone
}

// The heap tags are the addresses of the image's tag texts; a block the heap
// cannot give leaves its word (and what it is handed to) 0 and is not freed.
TEST_P(level_buffers_copy, a_failed_allocation_is_left_zero_and_never_freed) {
    buffers_machine m(GetParam());
    u32 n = 0;
    auto& alloc = stub_at<heap_alloc_zeroed>([&](guest_context& c) { c.v0() = ++n == 2 ? 0 : 0x80170000 + 0x2000 * n; });
    auto& freed = stub_at<heap_free>(0);
    m.run(m.l.alloc);
    ASSERT_EQ(alloc.calls.size(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(alloc.calls[i].a[1], m.l.image.address(m.l.tag(i)));
    EXPECT_EQ(alloc.calls[0].a[0], level_buffers::vertex_bytes);
    EXPECT_EQ(alloc.calls[1].a[0], level_buffers::primitive_bytes);
    EXPECT_EQ(m.word(m.l.pointer(1)), 0u);
    EXPECT_EQ(m.pair().primitives(), 0u);
    EXPECT_EQ(m.pair().vertices(), 0x80172000u);
    m.run(m.l.free);
    ASSERT_EQ(freed.calls.size(), 2u);
    EXPECT_EQ(freed.calls[0].a[0], 0x80172000u);
    EXPECT_EQ(freed.calls[1].a[0], 0x80176000u);
    m.run(m.l.free);  // nothing held: nothing freed
    EXPECT_EQ(freed.calls.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(images, level_buffers_copy, ::testing::Range(0, 7),
                         [](const auto& info) { return std::string(names[info.param]); });

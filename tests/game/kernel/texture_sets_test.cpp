#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "tests/game/library/gpu_test_util.h"

namespace {
constexpr u32 slot_table = 0x80110000, heap_base = 0x80120000;

struct image_values {
    s16 x, y, w, h;  // VRAM rectangle
    u16 slot, page, palette, flags;
    u8 u, v, width, height;
    u16 pixel;       // every pixel of the image
};

// Writes a texture-set file at `at`: header, image table, block table, pixels.
void write_set(u32 at, const std::vector<image_values>& images, const std::vector<image_values>& blocks = {}) {
    const texture_set_file f(guest_cpu, at);
    f.set_magic(texture_set_file::magic_value);
    f.set_image_count((u32)images.size());
    f.set_image_table(20);
    f.set_block_count((u32)blocks.size());
    f.set_block_table(20 + 24 * (u32)images.size());
    u32 data = f.block_table() + 12 * (u32)blocks.size();
    const auto rect = [](const vram_rect& r, const image_values& s) {
        r.set_x(s.x);
        r.set_y(s.y);
        r.set_w(s.w);
        r.set_h(s.h);
    };
    const auto pixels = [&](const image_values& s) {
        const u32 here = data;
        for (s32 i = 0; i < s.w * s.h + 1; ++i) guest_write16(guest_cpu, at + data + 2 * (u32)i, s.pixel);
        data += ((u32)(s.w * s.h) * 2 + 7) & ~3u;
        return here;
    };
    for (u32 i = 0; i < images.size(); ++i) {
        const image_values& s = images[i];
        const texture_image_entry e(guest_cpu, at + 20 + 24 * i);
        rect(e.rect(), s);
        e.set_data(pixels(s));
        e.set_slot(s.slot);
        e.set_texture_page(s.page);
        e.set_palette(s.palette);
        e.set_flags(s.flags);
        e.set_u(s.u);
        e.set_v(s.v);
        e.set_width(s.width);
        e.set_height(s.height);
    }
    for (u32 i = 0; i < blocks.size(); ++i) {
        const texture_block_entry b(guest_cpu, at + f.block_table() + 12 * i);
        rect(b.rect(), blocks[i]);
        b.set_data(pixels(blocks[i]));
    }
}

struct texture_machine : gpu_library_machine {
    texture_machine() {
        call<gpu_library_reset>(ctx, 0);
        call<heap_init>(ctx, heap_base, 0x20000);
        call<texture_slot_table_set>(ctx, slot_table, 64);
    }
    u32 cell(u32 slot) { return peek32(slot_table + 4 * slot); }
    texture_slot_record record(u32 slot) { return texture_slot_record(ctx, cell(slot)); }
};

u16 vram_at(int x, int y) { return vram_mirror[y * vram_width + x]; }
std::vector<u32> slot_words(const texture_slot_record& r) {
    return {peek32(r.at), peek32(r.at + 4), peek32(r.at + 8), peek32(r.at + 12)};
}
}  // namespace

TEST(texture_sets, load_uploads_every_image_and_publishes_slot_records) {
    texture_machine m;
    const u32 file = 0x80140000;
    // Slot 9 already holds a record of an earlier set.
    const u32 earlier = 0x80130000;
    poke32(slot_table + 4 * 9, earlier);
    write_set(file,
              {{640, 0, 4, 2, 5, 0x1234, 0x5678, 0x00, 200, 10, 64, 0, 0x1111},
               {644, 0, 2, 2, 7, 0x0011, 0x0022, 0x0c, 0, 250, 0, 16, 0x2222},
               {648, 0, 2, 2, 9, 0x0033, 0x0044, 0x10, 1, 2, 3, 4, 0x3333}},
              {{700, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x4444}});
    EXPECT_EQ(call<texture_set_load>(m.ctx, 42, file, 0), texture_set_loaded);
    EXPECT_EQ(vram_at(643, 1), 0x1111);
    EXPECT_EQ(vram_at(645, 1), 0x2222);
    EXPECT_EQ(vram_at(649, 1), 0x3333);
    EXPECT_EQ(vram_at(701, 0), 0x4444);

    const texture_set_list_head head = texture_set_list(m.ctx);
    EXPECT_EQ(texture_set_list_ready(m.ctx), 1u);
    const texture_set_node node(m.ctx, head.next());
    EXPECT_EQ(head.prev(), node.at);
    EXPECT_EQ(node.next(), head.at);
    EXPECT_EQ(node.key(), 42u);
    EXPECT_EQ(node.cells(), node.at + 20);
    EXPECT_EQ(node.records(), node.at + 24 + 8);
    EXPECT_EQ(node.cell(0), slot_table + 4 * 5);
    EXPECT_EQ(node.cell(1), slot_table + 4 * 7);
    EXPECT_EQ(node.cell(2), 0u);
    EXPECT_EQ(m.cell(5), node.records());
    EXPECT_EQ(m.cell(7), node.records() + 16);
    EXPECT_NEAR(heap_block(m.ctx, node.at - heap_block::record_size).size(), -(s32)(24 + 20 * 2), 8);

    // u 200 + width 64 wraps to 8; height 0 is 256, kept as 0 in 8 bits.
    EXPECT_EQ(slot_words(m.record(5)), (std::vector<u32>{0x00400000, 0x5678'0a'c8u, 0x1234'0a'08u, 0x0a08'0ac8u}));
    // Both inclusive flags: 255 and 15 wide; corner 1 u 0 + 255.
    EXPECT_EQ(slot_words(m.record(7)), (std::vector<u32>{0x0f'ff'000cu, 0x0022'fa'00u, 0x0011'fa'ffu, 0x09ff'0900u}));
    // The entry without its own record rewrote the earlier set's one.
    EXPECT_EQ(m.cell(9), earlier);
    EXPECT_EQ(texture_slot_record(m.ctx, earlier).palette(), 0x44);
    EXPECT_EQ(texture_slot_record(m.ctx, earlier).u1(), 4);

    // The same key again: 4, and nothing uploaded.
    write_set(file, {{640, 0, 4, 2, 5, 0, 0, 0, 0, 0, 1, 1, 0x7777}});
    EXPECT_EQ(call<texture_set_load>(m.ctx, 42, file, 0), texture_set_already_listed);
    EXPECT_EQ(vram_at(640, 0), 0x1111);
    EXPECT_EQ(m.record(5).texture_page(), 0x1234);

    // Not a set; a set without records of its own; no memory for the node.
    poke32(file, 0x56524733);
    EXPECT_EQ(call<texture_set_load>(m.ctx, 43, file, 0), texture_set_not_a_set);
    write_set(file, {{640, 8, 2, 2, 60, 0, 0, 0x10, 0, 0, 1, 1, 0x5555}});
    EXPECT_EQ(call<texture_set_load>(m.ctx, 43, file, 0), texture_set_loaded);
    EXPECT_EQ(vram_at(641, 9), 0x5555);
    EXPECT_EQ(texture_set_node(m.ctx, head.next()).next(), head.at);  // still one node
    EXPECT_EQ(call<texture_set_release>(m.ctx, 43), 1u);
    stub_at<heap_alloc>(0);
    write_set(file, {{640, 8, 2, 2, 11, 0, 0, 0, 0, 0, 1, 1, 0x6666}});
    EXPECT_EQ(call<texture_set_load>(m.ctx, 44, file, 0), texture_set_no_memory);
    EXPECT_EQ(vram_at(641, 9), 0x5555);
    EXPECT_EQ(m.cell(11), 0u);

    // A slot beyond the table gets no cell and no record.
    stubs_clear();
    write_set(file, {{640, 8, 2, 2, 64, 0, 0, 0, 0, 0, 1, 1, 0x6666}});
    EXPECT_EQ(call<texture_set_load>(m.ctx, 45, file, 0), texture_set_loaded);
    EXPECT_EQ(peek32(slot_table + 4 * 64), 0u);
    EXPECT_EQ(vram_at(641, 9), 0x6666);
}

TEST(texture_sets, only_a_size_of_0_stands_for_256) {
    texture_machine m;
    const u32 file = 0x80140000;
    // A 1 x 1 image is 1 wide and 1 high (0 x 0 is in the test above).
    write_set(file, {{640, 8, 1, 1, 12, 0x31, 0x21, 0x00, 7, 9, 1, 1, 0x6666}});
    EXPECT_EQ(call<texture_set_load>(m.ctx, 46, file, 0), texture_set_loaded);
    EXPECT_EQ(slot_words(m.record(12)), (std::vector<u32>{0x01'01'0000u, 0x0021'09'07u, 0x0031'09'08u, 0x0a08'0a07u}));
}

// Release and trim touch only the cells that still point into their own
// set: a later set with the same slot numbers keeps its records.
TEST(texture_sets, release_and_trim_keep_cells_a_later_set_took_over) {
    texture_machine m;
    const u32 file = 0x80140000;
    write_set(file, {{640, 0, 2, 2, 3, 0x31, 0, 0, 0, 0, 8, 8, 1}, {642, 0, 2, 2, 4, 0x41, 0, 0, 0, 0, 8, 8, 1}});
    ASSERT_EQ(call<texture_set_load>(m.ctx, 1, file, 0), 0u);
    write_set(file, {{640, 0, 2, 2, 4, 0x42, 0, 0, 0, 0, 8, 8, 1}, {642, 0, 2, 2, 5, 0x52, 0, 0, 0, 0, 8, 8, 1}});
    ASSERT_EQ(call<texture_set_load>(m.ctx, 2, file, 0), 0u);
    const u32 second = texture_set_list(m.ctx).prev();

    // Trim set 1: its records move to a tight block in the same order; the
    // cell of slot 4 belongs to set 2 now and keeps pointing there.
    auto& size = stub_at<archive_entry_size>(3000);
    const u32 first = texture_set_list(m.ctx).next();
    const u32 old_records = texture_set_node(m.ctx, first).records();
    // The word at address 0, where a stray null write lands, is no cell: the
    // 0 that ends the cell list is not followed even when that word points
    // into the set.
    guest_write32(m.ctx, 0, old_records);
    EXPECT_EQ(call<texture_set_trim>(m.ctx, 1), 0u);
    EXPECT_EQ(guest_read32(m.ctx, 0), old_records);
    EXPECT_EQ(size.calls[0].a[0], 1u);
    const texture_set_list_head head = texture_set_list(m.ctx);
    EXPECT_EQ(head.next(), second);  // the moved set is last now
    const texture_set_node moved(m.ctx, head.prev());
    EXPECT_NE(moved.at, first);
    EXPECT_EQ(moved.key(), 1u);
    EXPECT_EQ(moved.records(), moved.at + 24 + 8);
    EXPECT_NEAR(heap_block(m.ctx, moved.at - heap_block::record_size).size(), -(s32)(24 + 20 * 2), 8);  // shrunk
    EXPECT_EQ(m.cell(3), moved.records());
    EXPECT_EQ(m.record(3).texture_page(), 0x31);
    EXPECT_EQ(texture_slot_record(m.ctx, moved.records() + 16).texture_page(), 0x41);  // copied in order
    EXPECT_EQ(m.record(4).texture_page(), 0x42);
    EXPECT_NE(m.cell(4), old_records + 16);
    EXPECT_EQ(heap_block(m.ctx, first - heap_block::record_size).size() > 0, true);  // the old node is free

    // Release set 1: slot 3 cleared, slot 4 (set 2's) kept.
    EXPECT_EQ(call<texture_set_release>(m.ctx, 1), 0u);
    EXPECT_EQ(m.cell(3), 0u);
    EXPECT_EQ(m.record(4).texture_page(), 0x42);
    EXPECT_EQ(head.next(), second);
    EXPECT_EQ(head.prev(), second);
    EXPECT_EQ(call<texture_set_release>(m.ctx, 1), 1u);
    EXPECT_EQ(call<texture_set_trim>(m.ctx, 1), 1u);

    // Without a block for the move the set stays where it is.
    stub_at<heap_alloc>(0);
    EXPECT_EQ(call<texture_set_trim>(m.ctx, 2), 0u);
    EXPECT_EQ(head.next(), second);
    EXPECT_EQ(m.record(5).texture_page(), 0x52);
    stubs_clear();
    EXPECT_EQ(call<texture_set_release>(m.ctx, 2), 0u);
    EXPECT_EQ(m.cell(4), 0u);
    EXPECT_EQ(m.cell(5), 0u);
    EXPECT_EQ(head.next(), head.at);
}

TEST(texture_sets, release_and_trim_before_any_set) {
    texture_machine m;
    EXPECT_EQ(call<texture_set_release>(m.ctx, 0), 1u);
    EXPECT_EQ(call<texture_set_trim>(m.ctx, 0), 1u);
}

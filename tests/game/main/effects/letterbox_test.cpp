// The letterbox: closing in steps of 8 with bars, the narrowed rectangle once
// closed, opening with the full rectangle restored at once, and the packet
// buffer's room.
#include <gtest/gtest.h>

#include "game/declarations/main/effects/view_modes_decl.h"
#include "tests/game/main/effects/mesh_fixture.h"

namespace {

// Starts the letterbox active at a given height with a full view of 512 by 240. Each update moves
// the height by 8 towards the target; a test calls step for one frame and then reads the bars, the
// view rectangle and the height.
struct letterbox_bench : mesh_bench {
    letterbox_bench(s16 height, s16 target) {
        const letterbox_state s = letterbox(ctx);
        s.set_active(1);
        s.set_height(height);
        s.set_target(target);
        const vram_rect r = view().rect();
        r.set_x(0);
        r.set_y(0);
        r.set_w(512);
        r.set_h(240);
    }
    letterbox_state state() const { return letterbox(ctx); }
    // Entry 3 is emptied and the write pointer taken back, so that bars() finds the packets of
    // this frame alone.
    void step() const {
        poke32(ot_at + 12, prim_tag_end);
        packet_write_ptr.set(ctx, packets_at);
        call<letterbox_update>(ctx);
    }
    // The bars linked at entry 3 as (top, bottom) rows: {y top, y bottom} each.
    std::vector<std::array<s32, 2>> bars() const {
        std::vector<std::array<s32, 2>> out;
        for (const auto& p : packets(letterbox_ot_entry)) {
            // A bar is a flat black quad, GPU command 0x28 with colour 0. The corners come as top
            // left, top right, bottom left, bottom right. Each y is compared with itself, so these
            // checks pin x to 0 and 512 and leave the rows to the caller.
            EXPECT_EQ(p.words_after_tag, 5u);
            EXPECT_EQ(p.words[0], 0x28000000u);
            EXPECT_EQ(p.words[1], screen_xy(0, (s16)(p.words[1] >> 16)));
            EXPECT_EQ(p.words[2], screen_xy(512, (s16)(p.words[1] >> 16)));
            EXPECT_EQ(p.words[3], screen_xy(0, (s16)(p.words[3] >> 16)));
            EXPECT_EQ(p.words[4], screen_xy(512, (s16)(p.words[3] >> 16)));
            out.push_back({(s16)(p.words[1] >> 16), (s16)(p.words[3] >> 16)});
        }
        return out;
    }
    std::array<s32, 4> rect() const {
        const vram_rect r = view().rect();
        return {r.x(), r.y(), r.w(), r.h()};
    }
};

// From 240 to 136 is 104, or 13 steps of 8. At step k the open height is 240 - 8k, which leaves 4k
// rows for each bar.
TEST(letterbox, closing_draws_twelve_frames_of_bars_then_narrows_the_view) {
    letterbox_bench b(240, 136);
    for (s32 k = 1; k <= 12; ++k) {
        b.step();
        const s32 h = 4 * k;
        EXPECT_EQ(b.state().height(), 240 - 8 * k);
        EXPECT_EQ(b.bars(), (std::vector<std::array<s32, 2>>{{0, h}, {240 - h, 240}})) << k;
        // Two quads of 24 bytes, each a tag and five words.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 48);
        EXPECT_EQ(b.rect(), (std::array<s32, 4>{0, 0, 512, 240}));
    }
    b.step();  // the 13th
    EXPECT_EQ(b.state().height(), 136);
    EXPECT_TRUE(b.bars().empty());
    EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at);
    // On reaching the target the view itself shrinks and no bars are needed: y is (240 - 136) / 2
    // = 52 and the centre is half the new height, 68.
    EXPECT_EQ(b.rect(), (std::array<s32, 4>{0, 52, 512, 136}));
    EXPECT_EQ(b.view().centre_x(), 256);
    EXPECT_EQ(b.view().centre_y(), 68);
    // Settled: nothing more changes.
    b.view().set_centre_y(1);
    b.step();
    EXPECT_EQ(b.state().height(), 136);
    EXPECT_TRUE(b.bars().empty());
    // The planted 1 survives, so a settled letterbox does not write the view again.
    EXPECT_EQ(b.view().centre_y(), 1);
}

// The view has to be full size before the height grows, since the bars cover rows outside the
// narrowed rectangle.
TEST(letterbox, opening_restores_the_full_screen_at_the_first_step) {
    letterbox_bench b(136, 240);
    const vram_rect r = b.view().rect();
    r.set_y(52);
    r.set_h(136);
    b.step();
    EXPECT_EQ(b.rect(), (std::array<s32, 4>{0, 0, 512, 240}));
    EXPECT_EQ(b.view().centre_x(), 256);
    EXPECT_EQ(b.view().centre_y(), 120);
    EXPECT_EQ(b.state().height(), 144);
    // At height 144 each bar has (240 - 144) / 2 = 48 rows.
    EXPECT_EQ(b.bars(), (std::vector<std::array<s32, 2>>{{0, 48}, {192, 240}}));
    // Thirteen steps in all: 136 + 13 * 8 = 240.
    for (u32 k = 2; k <= 13; ++k) b.step();
    EXPECT_EQ(b.state().height(), 240);
    EXPECT_EQ(b.bars(), (std::vector<std::array<s32, 2>>{{0, 0}, {240, 240}}));  // the last, of height 0
    b.step();
    EXPECT_TRUE(b.bars().empty());
}

// 236 + 8 would be 244, so the height stops at 240.
TEST(letterbox, the_opening_height_is_capped_and_the_bars_keep_what_entry_3_held) {
    letterbox_bench b(236, 240);
    poke32(mesh_bench::ot_at + 12, 0x07abcdef);  // an earlier packet at entry 3 and a top byte
    // The update is called directly because step() would empty the entry planted above.
    call<letterbox_update>(b.ctx);
    EXPECT_EQ(b.state().height(), 240);
    const u32 top = mesh_bench::packets_at, bottom = top + 24;
    // The chain runs from the entry to the top bar, the bottom bar and then the earlier packet.
    // The entry keeps its top byte, and the tags carry their length of 5 in theirs.
    EXPECT_EQ(peek32(mesh_bench::ot_at + 12), 0x07000000u | (top & 0xffffff));
    EXPECT_EQ(peek32(top), 0x05000000u | (bottom & 0xffffff));
    EXPECT_EQ(peek32(bottom), 0x05abcdefu);
}

TEST(letterbox, inactive_or_without_room_draws_nothing_but_still_moves) {
    letterbox_bench b(240, 136);
    b.state().set_active(0);
    b.step();
    // An inactive letterbox keeps its height; it is the lack of packet room that lets the height
    // go on without bars.
    EXPECT_EQ(b.state().height(), 240);
    b.state().set_active(1);
    // The two bars take 48 bytes and must end below the limit, so a room of 48 is still too small
    // and 49 is the least that works.
    for (const u32 room : {48u, 47u, 0u}) {
        poke32(mesh_bench::ot_at + 12, prim_tag_end);
        packet_write_ptr.set(b.ctx, mesh_bench::packets_at);
        packet_limit.set(b.ctx, mesh_bench::packets_at + room);
        const s16 before = b.state().height();
        call<letterbox_update>(b.ctx);
        EXPECT_EQ(b.state().height(), before - 8) << room;
        EXPECT_TRUE(b.bars().empty()) << room;
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at) << room;
    }
    packet_limit.set(b.ctx, mesh_bench::packets_at + 49);  // just room
    b.step();
    EXPECT_EQ(b.bars().size(), 2u);
}

}  // namespace

// The texture scroller on synthetic tovak4b and tovak4c images: the offset's
// advance and wrap, the three VRAM copies with their guard row, their links
// into the world view's last table entry, a full packet buffer and the
// texel depths.
#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"
#include "game/records/render_view.h"
#include "game/records/world_material.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 rec = 0x80150000, slots = 0x80150100, src_at = 0x80150200, dst_at = 0x80150300, view_at = 0x80150400,
              ot = 0x80150600, packets = 0x80170000;
constexpr u32 ot_entries = 8, last_entry = ot + 4 * (ot_entries - 1);
constexpr u32 source_index = 5, destination_index = 9;

struct copy {
    u32 x, y, w, h, to_x, to_y;
    bool operator==(const copy&) const = default;
};
std::ostream& operator<<(std::ostream& o, const copy& c) {
    return o << "(" << c.x << "," << c.y << " " << c.w << "x" << c.h << " -> " << c.to_x << "," << c.to_y << ")";
}

// tovak4b at one base, tovak4c at another: one body, two rows.
struct scroll_machine : game_machine {
    bool in_4c;
    explicit scroll_machine(bool c = false, u32 height = 64) : in_4c(c) {
        if (in_4c)
            synthetic_overlay_load("tovak4c", &overlay_base_tovak4c, 0x80120000, tovak4c_image.size - 4);
        else
            synthetic_overlay_load("tovak4b", &overlay_base_tovak4b, 0x80100000, tovak4b_image.size - 4);
        texture_slot_table.set(ctx, slots);
        guest_write32(ctx, slots + 4 * source_index, src_at);
        guest_write32(ctx, slots + 4 * destination_index, dst_at);
        // Source: 16-bit texels in page 5 of the lower half: x 320 + 10, y 256 + 20.
        material(src_at, 2u << 7 | 0x10 | 5, 10, 20, 63, (u8)height);
        // Destination: 8-bit texels in page 3: x 192 + 64 / 2, y 8.
        material(dst_at, 1u << 7 | 3, 64, 8, 63, 64);
        const render_view view(ctx, view_at);
        view.set_ot_count(ot_entries);
        view.set_ot_entry(ot);
        for (u32 i = 0; i < ot_entries; ++i) guest_write32(ctx, ot + 4 * i, 0x04ffffff);
        main_view.set(ctx, view_at);
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets + 0x1000);
        init(6772);
    }
    void material(u32 at, u16 page, u8 x, u8 y, u8 width, u8 height) {
        const world_material m(ctx, at);
        m.set_page(page);
        m.set_page_x(x);
        m.set_page_y(y);
        m.set_width(width);
        m.set_height(height);
    }
    void init(s32 speed) {
        if (in_4c)
            call<texture_scroll_init_tovak4c>(ctx, rec, speed, source_index, destination_index);
        else
            call<texture_scroll_init_tovak4b>(ctx, rec, speed, source_index, destination_index);
    }
    void update(u32 advance) {
        if (in_4c)
            call<texture_scroll_update_tovak4c>(ctx, rec, advance);
        else
            call<texture_scroll_update_tovak4b>(ctx, rec, advance);
    }
    texture_scroll scroll() { return texture_scroll(ctx, rec); }
    // The copies drawn, in link order from the table entry back (3, 2, 1
    // reversed to 1, 2, 3).
    std::vector<copy> copies() {
        std::vector<copy> out;
        for (u32 p = packets; p < packet_write_ptr(ctx); p += 24) {
            const u32 pos = guest_read32(ctx, p + 12), to = guest_read32(ctx, p + 16), size = guest_read32(ctx, p + 20);
            if (guest_read32(ctx, p) >> 24 == 0) continue;  // an empty copy is sent as nothing
            out.push_back({pos & 0xffff, pos >> 16, size & 0xffff, size >> 16, to & 0xffff, to >> 16});
        }
        return out;
    }
};

TEST(texture_scroll, init_fills_the_record_and_both_images_run_one_body) {
    for (bool c : {false, true}) {
        scroll_machine m(c);
        const texture_scroll s = m.scroll();
        EXPECT_EQ(s.source(), source_index);
        EXPECT_EQ(s.destination(), destination_index);
        EXPECT_EQ(s.speed(), 6772);
        EXPECT_EQ(s.offset(), 0);
        m.update(1);
        EXPECT_EQ(s.offset(), 6772) << c;
        EXPECT_EQ(m.copies().size(), 3u) << c;
    }
}

// Source x 330, y 276; destination x 224, y 8; 33 halfwords wide.
TEST(texture_scroll, copies_rotate_the_strip_by_the_offset_with_a_guard_row) {
    struct case_ {
        const char* name;
        s32 start, speed;
        u32 advance;
        s32 want_offset;
        std::vector<copy> want;
    };
    const case_ cases[] = {
        {"6772 a frame: r 1", 0, 6772, 1, 6772,
         {{330, 276, 33, 1, 224, 72}, {330, 276, 33, 1, 224, 71}, {330, 277, 33, 63, 224, 8}}},
        {"negative speed wraps from below 0", 0, -4096, 1, 258048,
         {{330, 338, 33, 1, 224, 72}, {330, 276, 33, 63, 224, 9}, {330, 339, 33, 1, 224, 8}}},
        {"exactly h1 x 4096 stays: whole strip once", 64 * 4096, 6772, 0, 64 * 4096,
         {{330, 339, 33, 1, 224, 72}, {330, 276, 33, 64, 224, 8}}},
        {"r 0: guard row from above the strip", 0, 6772, 0, 0,
         {{330, 275, 33, 1, 224, 72}, {330, 276, 33, 64, 224, 8}}},
        {"past the end wraps down", 64 * 4096 - 100, 200, 1, 100,
         {{330, 275, 33, 1, 224, 72}, {330, 276, 33, 64, 224, 8}}},
    };
    for (const auto& c : cases) {
        scroll_machine m;
        m.init(c.speed);
        m.scroll().set_offset(c.start);
        m.update(c.advance);
        EXPECT_EQ(m.scroll().offset(), c.want_offset) << c.name;
        EXPECT_EQ(m.copies(), c.want) << c.name;
    }
}

TEST(texture_scroll, speed_6772_on_64_rows_wraps_after_39_frames) {
    scroll_machine m;
    for (int i = 0; i < 38; ++i) m.update(1);
    EXPECT_EQ(m.scroll().offset(), 38 * 6772);
    m.update(1);
    EXPECT_EQ(m.scroll().offset(), 39 * 6772 - 64 * 4096);
}

// Packets 1, 2, 3 each linked right behind the last entry: the entry reaches
// 3, then 2, then 1, then what the entry held.
TEST(texture_scroll, packets_link_behind_the_last_table_entry) {
    scroll_machine m(true);
    m.update(1);
    const u32 link[] = {last_entry, packets + 48, packets + 24, packets};
    for (u32 i = 0; i + 1 < 4; ++i) EXPECT_EQ(guest_read32(m.ctx, link[i]) & 0xffffff, link[i + 1] & 0xffffff) << i;
    EXPECT_EQ(guest_read32(m.ctx, packets) & 0xffffff, 0xffffffu);
    EXPECT_EQ(guest_read32(m.ctx, last_entry) >> 24, 4u);  // the entry keeps its top byte
    EXPECT_EQ(guest_read32(m.ctx, packets) >> 24, 5u);     // a copy packet is five words
    EXPECT_EQ(packet_write_ptr(m.ctx), packets + 72);
    EXPECT_EQ(guest_read32(m.ctx, ot), 0x04ffffffu);  // other entries untouched
}

TEST(texture_scroll, full_buffer_skips_the_frame_but_keeps_the_offset) {
    for (u32 room : {72u, 71u, 73u}) {
        scroll_machine m;
        packet_limit.set(m.ctx, packets + room);
        m.update(1);
        EXPECT_EQ(m.scroll().offset(), 6772);
        EXPECT_EQ(packet_write_ptr(m.ctx), room > 72 ? packets + 72 : packets) << room;
        EXPECT_EQ(guest_read32(m.ctx, last_entry) == 0x04ffffffu, room <= 72) << room;
    }
}

// The destination's depth sets its x and the width; depth 3 shifts by -1,
// which the guest's shift takes as 31, and gives no texels per halfword.
TEST(texture_scroll, destination_depths_set_x_and_width) {
    struct case_ {
        u32 depth, want_x, want_w;
    };
    const case_ cases[] = {{0, 192 + 16, 17}, {1, 192 + 32, 33}, {2, 192 + 64, 65}, {3, 192, 0}};
    for (auto c : cases) {
        scroll_machine m;
        world_material(m.ctx, dst_at).set_page((u16)(c.depth << 7 | 3));
        m.update(1);
        const u32 third = packets + 48;
        EXPECT_EQ(guest_read32(m.ctx, third + 16) & 0xffff, c.want_x) << c.depth;
        EXPECT_EQ(guest_read32(m.ctx, third + 20) & 0xffff, c.want_w) << c.depth;
        EXPECT_EQ(guest_read32(m.ctx, third) >> 24, c.want_w == 0 ? 0u : 5u) << c.depth;
    }
}

// A source of height 0: the guard row's division reports the break and
// takes the dividend as remainder.
TEST(texture_scroll, source_height_0_reports_the_division_and_goes_on) {
    scroll_machine m(false, 0);
    m.update(0);  // r 0: the guard row's dividend is -1
    EXPECT_EQ(m.scroll().offset(), 0);
    EXPECT_NE(m.read_file("qel.log").find("break at"), std::string::npos);
    const std::vector<copy> want = {{330, 275, 33, 1, 224, 72}, {330, 276, 33, 64, 224, 8}};
    EXPECT_EQ(m.copies(), want);
}

}  // namespace

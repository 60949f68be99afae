/*
 * These tests run the display code on an emulated guest machine and check its results in guest
 * memory, in the emulated GPU's registers and in the drawing calls a backend records. The shared
 * fixture resets the GPU library, fills one display mode and leaves an empty view list;
 * display_init must then run before a flip, clear or shutdown, because it builds the buffer
 * records those calls work on. Views are added afterwards, each with two ordering tables, one per
 * buffer. A flip draws the tables of the old buffer while the new buffer is shown.
 */
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/records/gpu_packet.h"
#include "tests/game/library/gpu_test_util.h"

namespace {
constexpr u32 buffers_at = 0x80102df4;

// A machine with the display-mode table's entry 2 and the display record.
struct display_machine : gpu_library_machine {
    // Bound in the initialiser list, so the stub is in place before the constructor body calls the
    // GPU library. It records its arguments, which lets a test count the waits.
    guest_stub& vblank_wait;
    explicit display_machine(u32 mode_flags = 0) : vblank_wait(stub_at<wait_vblank>()) {
        call<gpu_library_reset>(ctx, 0);
        display_buffers_ptr.set(ctx, buffers_at);
        const display_mode_entry e = display_modes(ctx, 2);
        e.set_width(320);
        e.set_height(240);
        e.set_area_a_x(0);
        e.set_area_a_y(0);
        e.set_area_b_x(0);
        e.set_area_b_y(240);
        e.set_flags(mode_flags);
        // The list is a ring through its head. A head linked to itself is the empty list, the
        // state add_view recognises by last == head.at.
        const render_view_list_head head = render_view_list(ctx);
        head.set_next(head.at);
        head.set_prev(head.at);
    }
    // A view of four table entries per buffer, appended to the list.
    render_view add_view(u32 at, u16 entries = 4) {
        // Both tables lie directly behind the record at 4 bytes an entry: with 4 entries ot1 is
        // ot0 + 16, with 0 entries the two addresses coincide. Views must therefore be placed far
        // enough apart for record and tables.
        const render_view v(ctx, at);
        v.set_flags(0);
        v.set_ot_count(entries);
        v.set_ot0(at + render_view::record_size);
        v.set_ot1(at + render_view::record_size + 4u * entries);
        call<ot_clear_reverse>(ctx, v.ot0(), entries);
        call<ot_clear_reverse>(ctx, v.ot1(), entries);
        const render_view_list_head head = render_view_list(ctx);
        const u32 last = head.prev();
        v.set_prev(last);
        v.set_next(head.at);
        if (last == head.at)
            head.set_next(at);
        else
            render_view(ctx, last).set_next(at);
        head.set_prev(at);
        return v;
    }
};

std::vector<s32> rect_of(const vram_rect& r) { return {r.x(), r.y(), r.w(), r.h()}; }
}  // namespace

TEST(game_display, init_builds_both_buffers_and_clears_them) {
    for (u32 flags : {0u, 2u}) {
        display_machine m(flags);
        screen_offset_x.set(m.ctx, -4);
        screen_offset_y.set(m.ctx, 6);
        recording_backend::clear();
        call<display_init>(m.ctx, 2);
        const display_buffers b(m.ctx, buffers_at);
        // 24-bit pixels take 3 bytes where VRAM counts in 2-byte units, so 320 pixels need 320 * 3
        // / 2 = 480 units.
        const s32 w = flags ? 480 : 320;  // the drawing width; the display keeps 320
        using v = std::vector<s32>;
        // Display and drawing areas are crossed: buffer 0 shows the area at y 0 while it draws
        // into the one at y 240, and buffer 1 does the reverse.
        EXPECT_EQ(rect_of(b.display(0).display_area()), (v{0, 0, 320, 240}));
        EXPECT_EQ(rect_of(b.display(1).display_area()), (v{0, 240, 320, 240}));
        EXPECT_EQ(rect_of(b.draw(0).clip()), (v{0, 240, w, 240}));
        EXPECT_EQ(rect_of(b.draw(1).clip()), (v{0, 0, w, 240}));
        EXPECT_EQ(rect_of(b.rect(0)), (v{0, 0, w, 240}));
        EXPECT_EQ(rect_of(b.rect(1)), (v{0, 240, w, 240}));
        EXPECT_EQ(b.display(1).screen().x(), -4);
        EXPECT_EQ(b.display(0).screen().y(), 6);
        EXPECT_EQ(b.display(0).colour_24bit(), flags ? 1 : 0);
        EXPECT_EQ(b.draw(1).clear_background(), 1);
        EXPECT_EQ(b.state(), 3u);
        EXPECT_EQ(b.mode_flags(), flags);
        EXPECT_EQ(display_buffer_index(m.ctx), 0u);
        // Both buffers filled black, the display on, drawing into area B.
        // (a direct fill for 320 pixels, a rectangle for 480)
        std::vector<v> fills;
        // Only the first four arguments, the rectangle, are kept, so fills and sprites can be
        // compared alike. Earlier fills may precede the two that matter, hence the checks from the
        // end.
        for (const auto& c : recording_backend::calls)
            if (c.op == "fill" || c.op == "sprite") fills.push_back(v(c.args.begin(), c.args.begin() + 4));
        ASSERT_GE(fills.size(), 3u);
        EXPECT_EQ(fills[fills.size() - 2], (v{0, 0, w, 240}));
        EXPECT_EQ(fills.back(), (v{0, 240, w, 240}));
        // In the GPU status word, bit 23 set means the display is disabled and bit 21 selects
        // 24-bit output.
        EXPECT_EQ(gpu.status & 1u << 23, 0u);
        EXPECT_EQ(gpu.status & 1u << 21, flags ? 1u << 21 : 0u);
        EXPECT_EQ(gpu.attr[2], 0xe3000000u | 240 << 10);
        u32 waits = 0;  // before each fill and before the display goes on
        for (const auto& c : m.vblank_wait.calls) waits += c.a[0] == 0;
        EXPECT_EQ(waits, 3u);
    }
}

// Each flip shows the new buffer, draws every on-screen view's table of the
// old one behind its drawing area and offset, and clears the new tables.
TEST(game_display, flip_draws_every_view_and_switches_the_packet_half) {
    display_machine m;
    call<display_init>(m.ctx, 2);
    stub_at<heap_alloc>(0x80160000);
    // The size is halved rounding down: the first half is 500 bytes and the second gets the odd
    // byte, ending at 1001.
    EXPECT_EQ(call<packet_buffers_alloc>(m.ctx, 1001), 0u);
    EXPECT_EQ(packet_write_ptr(m.ctx), 0x80160000u);
    EXPECT_EQ(packet_limit(m.ctx), 0x80160000u + 500);

    const render_view a = m.add_view(0x80150000), off = m.add_view(0x80151000), empty = m.add_view(0x80152000, 0);
    off.set_flags(render_view::off_screen);
    const vram_rect area = a.area(0);
    area.set_x(16);
    area.set_y(240 + 8);
    area.set_w(100);
    area.set_h(50);
    a.set_offset(0, 66, 240 + 33);
    // Asks for the area and offset primitives of buffer 0 to be rebuilt. The flip clears the flag
    // again, so the values set above must be in place before it.
    a.set_packets_flags(0, 1);
    // A fill linked into entry 1 of the view's table for buffer 0.
    const gpu_packet fill(m.ctx, 0x80153000);
    const prim_tag entry = table_entry<prim_tag>(m.ctx, a.ot0(), 1);
    // The fill takes over the entry's old link together with its own length of 3 words, and only
    // then does the entry point at the fill. In the other order the rest of the chain would be
    // lost.
    fill.set_tag((entry.word() & 0xffffff) | 3u << 24);
    fill.set_command(0, 0x020000f8);
    fill.set_command(1, 250u << 16 | 64);
    fill.set_command(2, 1u << 16 | 64);
    entry.set_word(fill.at & 0xffffff);
    // The last of four entries, at 3 * 4 = 12, is where a flip hooks in its primitives; an
    // unchanged word proves the view was skipped.
    const u32 off_last = peek32(off.ot0() + 12);
    // With no entries, the "last entry" would be the word just before the table. The marker shows
    // whether the flip writes there.
    poke32(empty.ot0() - 4, 0x5151);

    recording_backend::clear();
    call<display_flip>(m.ctx);
    EXPECT_EQ(display_buffer_index(m.ctx), 1u);
    EXPECT_EQ(gpu.display_y, 240);
    EXPECT_EQ(peek32(a.area_packet_address(0)) >> 24, 2u);
    // The drawing area word packs x from bit 0 and y from bit 10; the offset word below packs y
    // from bit 11, with 240 + 33 = 273.
    EXPECT_EQ(peek32(a.area_packet_address(0) + 4), 0xe3000000u | 16 | 248 << 10);
    EXPECT_EQ(peek32(a.offset_packet_address(0) + 4), 0xe5000000u | 66 | 273 << 11);
    EXPECT_EQ(a.packets_flags(0), 0u);
    // The chain drawn: last entry, offset primitive, area primitive, the table.
    EXPECT_EQ(peek32(a.ot0() + 12), a.offset_packet_address(0) & 0xffffff);
    EXPECT_EQ(peek32(a.offset_packet_address(0)) & 0xffffff, a.area_packet_address(0) & 0xffffff);
    EXPECT_EQ(peek32(a.area_packet_address(0)) & 0xffffff, (a.ot0() + 8) & 0xffffff);
    call<gpu_sync>(m.ctx, 0);
    EXPECT_EQ(recording_backend::of("fill").back().args, (std::vector<s32>{64, 250, 64, 1, 0xf8}));
    // Pixel x 70 lies inside the fill's 64 to 127 on row 250. Red 0xf8 loses its low three bits
    // and becomes 0x1f in the 15-bit format.
    EXPECT_EQ(vram_mirror[250 * 1024 + 70], 0x001f);
    EXPECT_EQ(gpu.attr[2], 0xe3000000u | 16 | 248 << 10);
    EXPECT_EQ(gpu.attr[4], 0xe5000000u | 66 | 273 << 11);
    // The off-screen view is not linked, but its next table is cleared and current.
    EXPECT_EQ(peek32(off.ot0() + 12), off_last);
    EXPECT_EQ(off.ot_entry(), off.ot1());
    EXPECT_EQ(peek32(off.ot1()), 0x000e3df8u);
    EXPECT_EQ(a.ot_entry(), a.ot1());
    EXPECT_EQ(peek32(empty.ot0() - 4), 0x5151u);  // a view without entries draws nothing
    EXPECT_EQ(packet_write_ptr(m.ctx), 0x80160000u + 500);
    EXPECT_EQ(packet_limit(m.ctx), 0x80160000u + 1001);

    // The rebuild bit of buffer 1 is handled by the flip that draws buffer 1.
    a.set_packets_flags(1, 1);
    a.area(1).set_x(3);
    call<display_flip>(m.ctx);
    EXPECT_EQ(display_buffer_index(m.ctx), 0u);
    EXPECT_EQ(a.packets_flags(1), 0u);
    EXPECT_EQ(peek32(a.area_packet_address(1) + 4) & 0x3ff, 3u);
    EXPECT_EQ(a.ot_entry(), a.ot0());
    EXPECT_EQ(peek32(a.ot0() + 12), (a.ot0() + 8) & 0xffffff);  // cleared again
    EXPECT_EQ(packet_write_ptr(m.ctx), 0x80160000u);

    auto& freed = stub_at<heap_free>();
    call<packet_buffers_free>(m.ctx);
    // The allocation is released once, by its base address, although packets were written through
    // two halves.
    ASSERT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(freed.calls[0].a[0], 0x80160000u);
    EXPECT_EQ(packet_buffers(m.ctx), 0u);
    EXPECT_EQ(packet_half_limit(m.ctx, 1), 0u);
    EXPECT_EQ(packet_write_ptr(m.ctx), 0u);
    call<packet_buffers_free>(m.ctx);  // nothing left to free
    EXPECT_EQ(freed.calls.size(), 1u);

    // Without a packet buffer the flip leaves the scratchpad words alone.
    stub_at<heap_alloc>(0);
    // An arbitrary marker: it has to survive both the failed allocation, which returns 2, and the
    // flip.
    packet_write_ptr.set(m.ctx, 0x1234);
    EXPECT_EQ(call<packet_buffers_alloc>(m.ctx, 64), 2u);
    call<display_flip>(m.ctx);
    EXPECT_EQ(packet_write_ptr(m.ctx), 0x1234u);
}

TEST(game_display, clear_shutdown_offsets_and_merging) {
    display_machine m;
    call<display_init>(m.ctx, 2);
    const render_view a = m.add_view(0x80150000), b = m.add_view(0x80151000);
    auto& clear = stub_at<view_clear_order_tables>();
    // Each component is cut to 8 bits: 0x1f8 becomes 0xf8 and 0x100 becomes 0.
    call<display_set_clear_colour>(m.ctx, 0x1f8, 0, 0x100);  // low bytes
    recording_backend::clear();
    call<display_clear_all>(m.ctx);
    ASSERT_EQ(clear.calls.size(), 2u);
    EXPECT_EQ(clear.calls[0].a[0], a.at);
    EXPECT_EQ(clear.calls[1].a[0], b.at);
    const auto fills = recording_backend::of("fill");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].args[4], 0xf8);

    struct case_ {
        u32 x, y;
        s16 want_x, want_y;
    };
    // 20, 17, -3 and -9 go to multiples of 8 towards zero (16, 16, 0, -8), while 5 and 7 stay as
    // they are. 0x10005 also shows that only the low halfword counts.
    const case_ cases[] = {{20, (u32)-3, 16, 0}, {(u32)-9, 17, -8, 16}, {0x10005, 7, 5, 7}};
    const display_buffers d(m.ctx, buffers_at);
    for (auto c : cases) {
        call<display_set_screen_offset>(m.ctx, c.x, c.y);
        EXPECT_EQ(screen_offset_x(m.ctx), c.want_x);
        EXPECT_EQ(screen_offset_y(m.ctx), c.want_y);
        EXPECT_EQ(d.display(1).screen().x(), c.want_x);
        EXPECT_EQ(d.display(0).screen().y(), c.want_y);
    }

    // The second primitive starts 32 bytes on, right after a tag and 7 words. Merging turns its
    // tag into payload, so the lengths give 7 + 8 + 1 = 16 (0x10); 8 + 8 + 1 = 17 is refused and
    // leaves the first tag untouched.
    const u32 first = 0x80154000, second = first + 32;
    poke32(first, 0x07123456);
    poke32(second, 0x08abcdef);
    EXPECT_EQ(call<prim_merge_adjacent>(m.ctx, first, second), 0u);
    EXPECT_EQ(peek32(first), 0x10123456u);
    EXPECT_EQ(peek32(second), 0u);
    poke32(first, 0x08123456);
    poke32(second, 0x08abcdef);
    EXPECT_EQ((s32)call<prim_merge_adjacent>(m.ctx, first, second), -1);
    EXPECT_EQ(peek32(first), 0x08123456u);

    // Shutdown: display off, then every view destroyed in list order.
    std::vector<u32> destroyed;
    // The stub gets the address of a word holding the view, and does the unlinking itself so that
    // the list really shrinks. A neighbour can be the list head, written here through render_view,
    // which relies on both having their links at the same offsets.
    stub_at<view_destroy>([&](guest_context& c) {
        const render_view v(c, guest_read32(c, c.a0()));
        destroyed.push_back(v.at);
        render_view(c, v.prev()).set_next(v.next());
        render_view(c, v.next()).set_prev(v.prev());
        guest_write32(c, c.a0(), 0);
    });
    call<display_shutdown>(m.ctx);
    EXPECT_EQ(destroyed, (std::vector<u32>{a.at, b.at}));
    EXPECT_EQ(d.state(), 0u);
    EXPECT_NE(gpu.status & 1u << 23, 0u);
    EXPECT_EQ(render_view_list(m.ctx).next(), render_view_list.address);
}

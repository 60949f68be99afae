/*
 * Checks the front end's drawing on synthetic guest memory: the buffer swap with its background
 * picture, the scan lines, the drifting layers, the text panel and the options screen. Each
 * fixture fills the records that the drawing code reads and puts recorders or stubs in place of
 * the calls it makes. A test then makes one or more draw calls and reads back the packets, the
 * ordering-table links and the changed globals. The panel fixture builds on the layer fixture,
 * whose chain walk lists the packets of one table entry in drawing order. Many expectations depend
 * on how much packet room is left, so the packet limit has to be set before the draw call.
 */
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/debug_text.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/gpu_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/display_buffers.h"
#include "game/records/gpu_packet.h"
#include "game/records/gt_picture.h"
#include "game/records/render_view.h"
#include "game/records/texture_set.h"
#include "tests/game/overlays/front_end_fixture.h"

namespace {

// ---- Buffer swap -------------------------------------------------------------

struct flip_machine : gt_machine {
    static constexpr u32 buffers = 0x80160000, picture = 0x80100000;
    static constexpr u32 view_a = 0x80161000, view_b = 0x80162000;
    static constexpr u32 tables = 0x80163000;
    // One upload as it was at the time of the call. The rectangle is copied out of guest memory,
    // so a later change to it cannot alter what a test sees.
    struct upload {
        s16 x, y, w, h;
        u32 source;
    };
    std::vector<upload> uploads;

    flip_machine() {
        display_buffers_ptr.set(ctx, buffers);
        const display_buffers b(ctx, buffers);
        // The two buffers lie one above the other in video memory, at y 0 and y 256, so an
        // upload's y tells which buffer it went to.
        b.rect(0).set_x(0), b.rect(0).set_y(0);
        b.rect(1).set_x(0), b.rect(1).set_y(256);
        rec.watch_all({display_env_apply::address, draw_env_apply::address, gpu_sync::address,
                       prim_set_draw_area::address, prim_set_draw_offset::address, gpu_draw_ot::address,
                       ot_clear_reverse::address});
        // Every archive lookup leads to the one picture set up below, whatever entry the
        // background number selects.
        rec.watch(archive_entry_address::address, picture);
        stub_at(vram_upload::address, [this](guest_context& c) {
            const vram_rect r(c, c.a0());
            uploads.push_back({r.x(), r.y(), r.w(), r.h(), c.a1()});
        });
        const gt_picture p(ctx, picture);
        // Smaller than the 512 by 240 area the tests centre it in, so the offsets are not zero:
        // 256 - 160 = 96 across and 120 - 100 = 20 down.
        p.set_width(320);
        p.set_height(200);
        // Two views in the list; each has four table entries per buffer.
        const render_view_list_head head = render_view_list(ctx);
        // The list is a ring: the head leads to view_a, then view_b, then back to the head. A walk
        // ends on meeting the head again, not on a null link.
        head.set_next(view_a);
        render_view(ctx, view_a).set_next(view_b);
        render_view(ctx, view_b).set_next(head.at);
        for (u32 v : {view_a, view_b}) {
            const render_view r(ctx, v);
            r.set_ot_count(4);
            // Gives each view two tables of its own, 0x100 bytes apart: view_a has +0 and +0x100,
            // view_b has +0x200 and +0x300.
            const u32 k = v == view_a ? 0 : 2;
            r.set_ot0(tables + 0x100 * k);
            r.set_ot1(tables + 0x100 * (k + 1));
        }
        packet_buffers.set(ctx, 1);
        // Two separate halves of packet memory, each with its start and its limit. The swap test
        // expects both values to come from the same half.
        packet_half_start.set(ctx, 0, 0x80190000), packet_half_start.set(ctx, 1, 0x80198000);
        packet_half_limit.set(ctx, 0, 0x80194000), packet_half_limit.set(ctx, 1, 0x8019c000);
        display_buffer_index.set(ctx, 0);
    }
};

}  // namespace

// The scrolling picture: two uploads split at the scroll row, the row moving
// up by one and wrapping from 1 to 240; a row equal to the height copies the
// whole picture in the second upload.
TEST(gt_display_flip, the_scrolling_picture_is_uploaded_in_two_parts_around_its_row) {
    struct row {
        s16 scroll, next;
    };
    // The rows cover the edges and the middle: 200 equals the picture height and leaves the first
    // upload empty, 1 is the wrap, and 37 splits the picture into 163 and 37 rows.
    for (const row r : {row{200, 199}, row{1, 240}, row{37, 36}}) {
        SCOPED_TRACE(r.scroll);
        flip_machine m;
        m.st().set_background(35);
        gt_scroll_row.set(m.ctx, r.scroll);
        call<gt_display_flip>(m.ctx);
        ASSERT_EQ(m.uploads.size(), 2u);
        // The fixture starts at buffer 0, whose origin is (0, 0), so the centred position needs no
        // further offset.
        const s16 x0 = 256 - 160, y0 = 120 - 100;
        EXPECT_EQ(m.uploads[0].x, x0);
        EXPECT_EQ(m.uploads[0].y, y0 + r.scroll);
        EXPECT_EQ(m.uploads[0].w, 320);
        EXPECT_EQ(m.uploads[0].h, 200 - r.scroll);
        // The pixels begin 20 bytes into the picture. The first upload takes them from the top and
        // puts them below the scroll row.
        EXPECT_EQ(m.uploads[0].source, m.picture + 20);
        EXPECT_EQ(m.uploads[1].y, y0);
        EXPECT_EQ(m.uploads[1].h, r.scroll);
        // The second upload continues where the first stopped, at 1024 bytes a row. For scroll row
        // 37 that is 163 rows on, and these last 37 rows land at the top of the area.
        EXPECT_EQ(m.uploads[1].source, m.picture + 20 + (u32)(200 - r.scroll) * 1024);
        EXPECT_EQ(m.rec.to(gpu_sync::address).size(), 1u);
        EXPECT_EQ(gt_scroll_row(m.ctx), r.next);
    }
}

// Any other picture is one upload into the buffer shown before the swap; -1
// and 0 upload nothing.
TEST(gt_display_flip, other_pictures_are_one_upload_and_none_is_nothing) {
    for (s32 background : {40, -1, 0}) {
        SCOPED_TRACE(background);
        flip_machine m;
        // Starts at buffer 1, so the picture must land at 256 + 20 and the swap must bring the
        // index back to 0. The index changes even when nothing is uploaded.
        display_buffer_index.set(m.ctx, 1);
        m.st().set_background(background);
        call<gt_display_flip>(m.ctx);
        if (background == 40) {
            ASSERT_EQ(m.uploads.size(), 1u);
            EXPECT_EQ(m.uploads[0].y, 256 + 20);
            EXPECT_EQ(m.uploads[0].h, 200);
        } else {
            EXPECT_TRUE(m.uploads.empty());
            EXPECT_TRUE(m.rec.to(archive_entry_address::address).empty());
        }
        EXPECT_EQ(display_buffer_index(m.ctx), 0u);
    }
}

// Per view: the rebuild bit rebuilds both packets and is cleared; a hidden
// view is not drawn but its other table is still cleared and made current;
// the packet buffer switches halves.
TEST(gt_display_flip, views_are_drawn_unless_hidden_and_the_packet_half_switches) {
    flip_machine m;
    m.st().set_background(-1);
    const render_view a(m.ctx, m.view_a), b(m.ctx, m.view_b);
    // Bit 0x1 asks for the rebuild and bit 0x2 must outlive it. view_a starts with both and ends
    // with 2, while view_b starts with 2 alone and must see no rebuild.
    a.set_packets_flags(0, 3);
    b.set_packets_flags(0, 2);
    b.set_flags(render_view::off_screen);
    // Stands for packets already linked at the last of view_a's four entries, at +12. The new
    // packets have to go in front of them without losing them.
    guest_write32(m.ctx, a.ot0() + 12, 0x00abcdef);
    call<gt_display_flip>(m.ctx);
    EXPECT_EQ(m.rec.to(prim_set_draw_area::address).size(), 1u);
    EXPECT_EQ(m.rec.to(prim_set_draw_area::address)[0].a0, a.area_packet_address(0));
    EXPECT_EQ(a.packets_flags(0), 2u);
    EXPECT_EQ(b.packets_flags(0), 2u);
    ASSERT_EQ(m.rec.to(gpu_draw_ot::address).size(), 1u);
    // Drawing starts at the last entry because a table cleared in reverse links each entry to the
    // one before it.
    const u32 last = a.ot0() + 12;
    EXPECT_EQ(m.rec.to(gpu_draw_ot::address)[0].a0, last);
    // The chain from the last entry: offset packet, area packet, the old chain.
    EXPECT_EQ(guest_read32(m.ctx, last) & 0xffffff, a.offset_packet_address(0) & 0xffffff);
    // The low 24 bits of a tag are the address of the next packet and the top byte is its length,
    // so addresses are compared under a mask.
    EXPECT_EQ(guest_read32(m.ctx, a.offset_packet_address(0)) & 0xffffff, a.area_packet_address(0) & 0xffffff);
    EXPECT_EQ(guest_read32(m.ctx, a.area_packet_address(0)) & 0xffffff, 0xabcdefu);
    // Both views have their next table cleared, the hidden one included. Otherwise that view would
    // come back with stale links once it is shown again.
    const auto clears = m.rec.to(ot_clear_reverse::address);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[1].a0, b.ot1());
    EXPECT_EQ(b.ot_entry(), b.ot1());
    // The swap goes from buffer 0 to 1, so writing restarts at the second half. Start and limit
    // have to move together, or the room checks would measure against the wrong half.
    EXPECT_EQ(packet_write_ptr(m.ctx), 0x80198000u);
    EXPECT_EQ(packet_limit(m.ctx), 0x8019c000u);
}

// ---- Layers --------------------------------------------------------------------

namespace {

// Adds a main view with one ordering table, and the two texture slots 168 and 169 that the
// drifting layers draw from.
struct layer_machine : gt_machine {
    static constexpr u32 view = 0x80161000, table = 0x80163000, slots = 0x80164000;
    layer_machine() {
        main_view.set(ctx, view);
        render_view(ctx, view).set_ot_entry(table);
        texture_slot_table.set(ctx, slots);
        for (u32 s : {168u, 169u}) {
            const texture_slot_record r(ctx, slots + 0x400 + 16 * s);
            // The slot table holds pointers, so each record is placed 0x400 bytes further on and
            // linked here. Page and corner words are derived from the slot number, which lets a
            // test tell the two slots apart.
            guest_write32(ctx, slots + 4 * s, r.at);
            r.set_texture_page((u16)(0x0fff - s));
            r.set_corner0_word(0x7f000000u + s);
        }
    }
    u32 entry(u32 i) const { return table + 4 * i; }
    // The packets linked at entry `i`, first drawn first.
    std::vector<u32> chain(u32 i) {
        // Tags hold 24-bit addresses, so 0x80000000 is put back before each read. The cap of 300
        // is above the 240 scan lines and stops the walk if a wrong link closes a loop.
        std::vector<u32> out;
        for (u32 p = guest_read32(ctx, entry(i)) & 0xffffff; p != 0 && out.size() < 300;
             p = guest_read32(ctx, 0x80000000u | p) & 0xffffff)
            out.push_back(0x80000000u | p);
        return out;
    }
};

}  // namespace

// Exactly 4800 bytes left before the limit: no line; one more: all 240.
TEST(gt_scanlines_draw, draws_all_lines_or_none) {
    // 240 lines of 20 bytes make 4800. The end of the packets has to stay strictly below the
    // limit, so exactly 4800 bytes of room is refused.
    for (u32 room : {4800u, 4801u}) {
        SCOPED_TRACE(room);
        layer_machine m;
        packet_limit.set(m.ctx, m.packets + room);
        call<gt_scanlines_draw>(m.ctx);
        EXPECT_EQ(packet_write_ptr(m.ctx), m.packets + (room == 4800 ? 0 : 4800));
        EXPECT_EQ(m.chain(11).size(), room == 4800 ? 0u : 240u);
    }
}

// Odd rows opaque black; even rows darkened by 128 where the sine is 0 (the
// last row) and by less towards the middle.
TEST(gt_scanlines_draw, odd_rows_are_black_and_even_rows_darken_towards_the_edges) {
    layer_machine m;
    call<gt_scanlines_draw>(m.ctx);
    // Line packets lie in memory by row, 20 bytes each, so row y is found without following the
    // links.
    const auto line = [&](u32 y) { return gpu_mode_line_packet(m.ctx, m.packets + 20 * y); };
    EXPECT_EQ(line(1).mode(), 0xe1000200u);
    EXPECT_EQ(line(1).colour(), 0x40000000u);
    // Bits 5 and 6 of the draw mode pick the blending. 0x40 subtracts the colour from what is on
    // the screen, which is why a larger level on an even row means a darker row.
    EXPECT_EQ(line(238).mode(), 0xe1000240u);
    // y = 238: g = 1, angle 8: sine 50, level 256 - (50 * 255 >> 12) = 253, halved 126.
    const u32 s = (u32)table_sine(m.ctx, 8), c = (256 - ((s * 255) >> 12)) >> 1;
    // Command 0x42 is a blended line where 0x40 is an opaque one. The factor 0x010101 copies the
    // level into all three channels, so 126 gives 0x427e7e7e.
    EXPECT_EQ(line(238).colour(), 0x42000000u | c * 0x010101u);
    EXPECT_EQ(line(0).xy(0), 0u);
    EXPECT_EQ(line(0).xy(1), 512u);
    // A point packs y into the upper half and x into the lower. The value 512 at row 0 is
    // therefore x 512, y 0.
    EXPECT_EQ(line(239).xy(0), 239u << 16);
    // The length counts the words after the tag: 4 words and the tag make the 20 bytes of a line.
    EXPECT_EQ(line(0).tag() >> 24, 4u);
}

// Steps from the drift position; the count-down re-targets on reaching -1;
// the brightness falls with |drift x|; each rectangle needs its own room.
TEST(gt_drift_layers_draw, drifts_toward_its_target_by_steps_of_its_position) {
    struct row {
        s16 x, target;
        s16 next;
    };
    // The step depends on the position and not on the distance, so it can pass the target: from 0
    // towards 5 it lands on 17, and from 17 it goes back to 16. From -31 it reaches -40 exactly,
    // and at the target it stays put.
    const row rows[] = {{0, 5, 17}, {17, 5, 16}, {-32, 40, -15}, {-31, -40, -40}, {-1, 0, 0}, {3, 3, 3}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.x);
        layer_machine m;
        gt_drift_x.set(m.ctx, r.x);
        gt_drift_target_x.set(m.ctx, r.target);
        gt_drift_y.set(m.ctx, 0);
        gt_drift_target_y.set(m.ctx, 0);
        // High enough that no new target is drawn during the call, so the targets set above stay
        // in force.
        gt_drift_countdown.set(m.ctx, 5);
        call<gt_drift_layers_draw>(m.ctx);
        EXPECT_EQ(gt_drift_x(m.ctx), r.next);
        EXPECT_EQ(gt_drift_countdown(m.ctx), 4);
        // Integer division, taken from the position after the step: 0 gives 175 + 79 = 254, 17
        // gives 9 + 79 = 88 and -40 gives 4 + 79 = 83.
        const s32 bright = 175 / (std::abs(r.next) + 1) + 79;
        // Rectangle packets are 24 bytes, and the second one placed is the left drifting half. Its
        // x is the new drift position.
        const gpu_mode_sprite_packet p(m.ctx, m.packets + 24);
        EXPECT_EQ(p.command(), 0x66000000u | (u32)bright * 0x010101u);
        EXPECT_EQ(p.position(), screen_xy(r.next, 0));
    }
}

TEST(gt_drift_layers_draw, retargets_when_the_count_down_runs_out_and_places_four_rectangles) {
    layer_machine m;
    // The count goes from 0 to -1 in this call, which is what triggers the new target.
    gt_drift_countdown.set(m.ctx, 0);
    gt_drift_x.set(m.ctx, 0), gt_drift_y.set(m.ctx, 0);
    game_random_seed.set(m.ctx, 1);
    u32 seed = 1;
    s32 r[3];
    // Repeats the game's random generator for three draws: the new count, then x, then y. From
    // seed 1 they are 16838, 5758 and 10113, which give a count of 6 and the target (4, 3).
    // Drawing in another order would change all of these.
    for (s32& v : r) seed = seed * 0x41c64e6du + 12345u, v = (s32)((seed >> 16) & 0x7fff);
    const s32 k = r[0] % 7 + 3;
    call<gt_drift_layers_draw>(m.ctx);
    EXPECT_EQ(gt_drift_countdown(m.ctx), k);
    // A count of k allows targets from -k to k - 1, and k itself lies between 3 and 9, so a target
    // further out comes with more time to reach it.
    EXPECT_EQ(gt_drift_target_x(m.ctx), r[1] % (2 * k) - k);
    EXPECT_EQ(gt_drift_target_y(m.ctx), r[2] % (2 * k) - k);
    // The seed matches only if exactly three numbers were drawn.
    EXPECT_EQ(game_random_seed(m.ctx), seed);
    const std::vector<u32> fixed = m.chain(10), drift = m.chain(12);
    ASSERT_EQ(fixed.size(), 2u);
    ASSERT_EQ(drift.size(), 2u);
    // Linked last is drawn first: the right half heads each entry.
    const gpu_mode_sprite_packet right(m.ctx, fixed[0]), left(m.ctx, fixed[1]);
    EXPECT_EQ(left.position(), 0u);
    EXPECT_EQ(right.position(), screen_xy(256, 0));
    // The mask 0x19f keeps the page bits but drops the slot's own blending bits, which the layer
    // replaces: 0x20 adds the fixed pair in full, 0x60 adds a quarter of the drifting pair. Slot
    // 168 has page 0xf57, so the left fixed half gets 0xe1000337.
    EXPECT_EQ(left.draw_mode(), 0xe1000200u | ((0x0fff - 168) & 0x19f) | 0x20);
    EXPECT_EQ(gpu_mode_sprite_packet(m.ctx, drift[1]).draw_mode(), 0xe1000200u | ((0x0fff - 168) & 0x19f) | 0x60);
    EXPECT_EQ(right.texcoord(), 0x7f000000u + 169);
    EXPECT_EQ(left.size(), screen_xy(256, 256));
    EXPECT_EQ(left.tag() >> 24, 5u);
}

// Each rectangle needs its own room: with room for one, only the first is placed.
TEST(gt_drift_layers_draw, skips_each_rectangle_without_room_alone) {
    layer_machine m;
    // One rectangle takes 24 bytes and has to end strictly below the limit, so 25 is the least
    // room that admits the first. The one byte left refuses the other three.
    packet_limit.set(m.ctx, m.packets + 25);
    call<gt_drift_layers_draw>(m.ctx);
    EXPECT_EQ(packet_write_ptr(m.ctx), m.packets + 24);
    EXPECT_EQ(m.chain(10).size(), 1u);
    EXPECT_TRUE(m.chain(12).empty());
}

// ---- Panels ---------------------------------------------------------------------

namespace {

struct panel_machine : layer_machine {
    static constexpr u32 font = 0x80165000, strings = 0x80166000;
    // What one text call drew. The box is copied during the call because the panel moves its
    // cursor and changes its colour from row to row.
    struct text {
        s16 x, y;
        u32 colour, string, mode;
    };
    std::vector<text> texts;
    panel_machine() {
        // A line height of 10 puts the rows 15 apart in the position checks below.
        debug_font(ctx, font).set_line_height(10);
        const gt_text_box box = st().text_box();
        box.set_font(font);
        box.set_margin(176), box.set_top(156), box.set_base_colour(0xffffff);
        box.set_x(176), box.set_y(156), box.set_colour(0xffffff);
        // The strings are never read here: each text id maps to its own address, so comparing
        // addresses shows which text was drawn.
        for (u32 id = 0; id < 32; ++id) text_table.set(ctx, id, strings + id);
        stub_at(text_draw_string::address, [this](guest_context& c) {
            const gt_text_box b(c, c.a0());
            texts.push_back({b.x(), b.y(), b.colour(), c.a1(), c.a2()});
        });
        rec.watch_all({sound_play::address, music_volume_set::address});
        // The fifth argument, the bar's colour, is on the stack at +16, above the room kept for
        // the four register arguments. The recorder has no field for it, so the stub logs the call
        // by hand and keeps the colour beside it.
        stub_at(screen_bar_draw::address, [this](guest_context& c) {
            rec.calls.push_back({screen_bar_draw::address, c.a0(), c.a1(), c.a2(), c.a3()});
            bar_colours.push_back(guest_read32(c, c.sp() + 16));
        });
        frame_tick_count.set(ctx, 0);
    }
    std::vector<u32> bar_colours;
    gt_list list(u32 rows, s32 highlighted) {
        const gt_list l = list_at(0);
        l.set_row_count(rows);
        l.set_highlighted(highlighted);
        l.set_show_choice(0);
        // Row 2 is disabled by default, and a test that needs it enabled has to say so after
        // building the list.
        for (u32 i = 0; i < rows; ++i) l.row(i).set_text_id(i), l.row(i).set_enabled(i != 2);
        st().set_list(l.at);
        return l;
    }
};

}  // namespace

// The pulse of the highlighted row over the vertical-blank counter.
TEST(gt_text_panel_draw, highlights_with_the_pulse_and_dims_disabled_rows) {
    // The pulse repeats every 64 ticks. Tick 0 is at the middle with sine 0, tick 16 at the peak
    // with 4096 and tick 48 at the lowest point with -4096.
    for (s32 tick : {0, 16, 48}) {
        SCOPED_TRACE(tick);
        panel_machine m;
        frame_tick_count.set(m.ctx, tick);
        call<gt_text_panel_draw>(m.ctx, m.list(3, 0), 0);
        // Brings the sine from -4096..4096 to 0..4096. At tick 16 the colour is red 96, green 255,
        // blue 64, and at tick 48 it falls to 32, 128, 32, the colour of a plain enabled row.
        const s32 s = table_sine(m.ctx, (u32)(tick & 63) * 64), n = (s + 4096) >> 1;
        const u32 pulse = 0x02000000u | (u32)((n * 32 + 0x20000) >> 12) << 16 | (u32)((n * 127 + 0x80000) >> 12) << 8 |
                          (u32)((n * 64 + 0x20000) >> 12);
        ASSERT_EQ(m.texts.size(), 3u);
        EXPECT_EQ(m.texts[0].colour, pulse);
        EXPECT_EQ(m.texts[1].colour, 0x02208020u);
        EXPECT_EQ(m.texts[2].colour, 0x02106010u);
    }
}

// Rows h + 5 apart from the box origin, shifted by the mode's offset; the
// rectangle under them; the cursor left at the origin.
TEST(gt_text_panel_draw, places_rows_and_the_panel_by_mode_and_state) {
    struct row {
        u32 state, mode;
        // Only the texts move with the mode, by 80 for mode 2 and 160 for mode 3. The rectangle
        // keeps its place, and it is the state that widens it to the full 512.
        s16 x;
        u32 panel_x, panel_w, colour;
    };
    const row rows[] = {
        {gt_states::main_list, 0, 176, 176, 160, 0x202020}, {gt_states::main_list, 2, 256, 176, 160, 0x202020},
        {gt_states::main_list, 3, 336, 176, 160, 0x202020}, {gt_states::screen_position, 1, 176, 0, 512, 0xb0b0b0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.state * 10 + r.mode);
        panel_machine m;
        m.st().set_state(r.state);
        call<gt_text_panel_draw>(m.ctx, m.list(4, 1), r.mode);
        ASSERT_EQ(m.texts.size(), 4u);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(m.texts[i].x, r.x);
            EXPECT_EQ(m.texts[i].y, 156 + 15 * (s32)i);
            EXPECT_EQ(m.texts[i].mode, r.mode);
            EXPECT_EQ(m.texts[i].string, m.strings + i);
        }
        const gpu_mode_rectangle_packet p(m.ctx, m.packets);
        // The rectangle starts 5 above the first row, 156 - 5 = 151, and its height of 4 * 15 + 5
        // = 65 takes in all four rows.
        EXPECT_EQ(p.xy(), screen_xy((s32)r.panel_x, 151));
        EXPECT_EQ(p.size(), screen_xy((s32)r.panel_w, 4 * 15 + 5));
        EXPECT_EQ(p.colour(), 0x62000000u | r.colour);
        // The same subtractive blending as the even scan lines, so a larger colour value darkens
        // the background more.
        EXPECT_EQ(p.mode(), 0xe1000240u);
        EXPECT_EQ(m.chain(10), (std::vector<u32>{m.packets}));
        const gt_text_box box = m.st().text_box();
        // The box belongs to the state and is used again by the next call, so a cursor left at the
        // last row would shift the next panel down.
        EXPECT_EQ(box.x(), 176);
        EXPECT_EQ(box.y(), 156);
        EXPECT_EQ(box.colour(), 0xffffffu);
    }
}

// A list that shows choices draws each row's sub-list choice 10 further on;
// without room the rectangle is left out and the texts are still drawn.
TEST(gt_text_panel_draw, shows_each_rows_choice_and_draws_texts_without_room) {
    panel_machine m;
    const gt_list l = m.list(2, 0);
    l.set_show_choice(1);
    // Both rows point at this one sub-list, and its highlighted row, not its first, supplies the
    // text. Each row then draws its label followed by text 9.
    const gt_list sub = m.list_at(5);
    sub.set_highlighted(1);
    sub.row(1).set_text_id(9);
    l.row(0).set_value(sub.at), l.row(1).set_value(sub.at);
    m.st().set_list(l.at);
    // The rectangle needs more than 20 bytes of room, so the write pointer must not move.
    packet_limit.set(m.ctx, m.packets + 20);
    call<gt_text_panel_draw>(m.ctx, l, 0);
    ASSERT_EQ(m.texts.size(), 4u);
    EXPECT_EQ(m.texts[1].string, m.strings + 9);
    EXPECT_EQ(m.texts[1].x, 186);
    EXPECT_EQ(packet_write_ptr(m.ctx), m.packets);
}

// Bars of 0..80 pixels; a level change plays the change sound with the new
// level and sets the music volume by the stream bit; rows 1 and 2 show the
// change one call later, row 3 at once.
TEST(gt_options_draw, draws_level_bars_and_applies_changed_levels) {
    panel_machine m;
    const gt_list l = m.list(4, 3);
    // Enables row 2 as well, which the helper leaves disabled.
    for (u32 i = 0; i < 4; ++i) l.row(i).set_enabled(1);
    gt_stereo_mono_list(m.ctx).set_highlighted(1);
    gt_stereo_mono_list(m.ctx).row(1).set_text_id(20);
    const game_options_record o = game_options(m.ctx);
    const gt_state st = m.st();
    // The voice level equals the option, so it makes no sound and sets no volume. The music and
    // effects levels differ from theirs, which accounts for the two sounds expected below.
    st.set_shown_voice_level(127), o.set_voice_level_b(127);
    st.set_shown_music_level(60), o.set_music_level(65);
    st.set_shown_effects_level(0), o.set_effects_level_b(0x3fff);
    // With bit 0x20 set the music volume comes from the music level, 65. The end of the test
    // clears the bit and expects the voice level instead.
    stream_state.set(m.ctx, 0x20);
    call<gt_options_draw>(m.ctx, l);
    const auto bars = m.rec.to(screen_bar_draw::address);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].a2, 80u);  // 127 * 80 / 127
    EXPECT_EQ(bars[1].a2, 37u);  // 60 * 80 / 127, the old level
    EXPECT_EQ(bars[2].a2, 80u);  // 0x3fff * 160 / 32766, the new level
    EXPECT_EQ(bars[0].a0, 256u);
    EXPECT_EQ(bars[1].a1, 156u + 30);
    EXPECT_EQ(bars[1].a3, 10u);
    // Text 4 is the label of row 3: row 0 draws a label and a choice, and rows 1 and 2 a label
    // each. The bar of the highlighted row has to share the colour of its label.
    EXPECT_EQ(m.bar_colours[2], m.texts[4].colour);
    EXPECT_EQ(m.texts[1].string, m.strings + 20);
    EXPECT_EQ(m.texts[1].x, 256);
    const auto sounds = m.rec.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].a0, cursor_sound);
    EXPECT_EQ(sounds[0].a1, 8u);
    EXPECT_EQ(sounds[0].a2, 0u);  // no position, no owner
    EXPECT_EQ(sounds[0].a3, 0u);
    EXPECT_EQ(sounds[1].a1, 0u);
    // The effects level changed too, but only the music change may set the music volume.
    ASSERT_EQ(m.rec.to(music_volume_set::address).size(), 1u);
    EXPECT_EQ(m.rec.to(music_volume_set::address)[0].a0, 65u);
    EXPECT_EQ(st.shown_music_level(), 65u);
    // The shown level is brought up to the option once the change is applied, or the sound would
    // play again on every call.
    EXPECT_EQ(st.shown_effects_level(), 0x3fff);
    EXPECT_EQ(o.effects_level_a(), 0x3fff);
    const gpu_mode_rectangle_packet p(m.ctx, m.packets);
    // The rectangle reaches 5 beyond the box origin at the left and the top, and is 170 wide
    // instead of the text panel's 160.
    EXPECT_EQ(p.xy(), screen_xy(171, 151));
    EXPECT_EQ(p.size(), screen_xy(170, 65));
    EXPECT_EQ(p.colour(), 0x62303030u);

    // The next call shows the new music level: 65 * 80 / 127 = 40.
    m.rec.calls.clear();
    call<gt_options_draw>(m.ctx, l);
    EXPECT_EQ(m.rec.to(screen_bar_draw::address)[1].a2, 40u);
    EXPECT_TRUE(m.rec.to(sound_play::address).empty());

    // The voice row: the music volume follows it while the stream bit is clear.
    stream_state.set(m.ctx, 0);
    // Only the voice level changes here, so the single volume call has to come from the voice row.
    o.set_voice_level_b(30);
    m.rec.calls.clear();
    call<gt_options_draw>(m.ctx, l);
    ASSERT_EQ(m.rec.to(music_volume_set::address).size(), 1u);
    EXPECT_EQ(m.rec.to(music_volume_set::address)[0].a0, 30u);
    EXPECT_EQ(o.voice_level_a(), 30);
}

/*
 * Runs the frame routines of two view modes, notched and rounded, and checks the GPU packets they
 * leave. The fixture empties the ordering table and fills the glow ramps so that a packet's colour
 * tells which ramp entry was read. A test then calls a routine and looks at the bytes used and at
 * the chain that starts from the overlay's ordering table entry. Each packet group is linked ahead
 * of those written before it: the mask is written first and drawn last, the bars are written last
 * and drawn first.
 */
#include <gtest/gtest.h>

#include "game/kernel/render_start.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/records/character_record.h"
#include "game/records/colour_keys.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/overlay_packets.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {
// The constructor hands overlay_entry to the modes as the text depth, the entry they link their
// packets at; chain() starts from the same one.
constexpr u32 ot = 0x80160000, ot_entries = 16, overlay_entry = 5;
constexpr u32 packets = 0x80170000, packets_end = 0x80180000;
constexpr u32 end_link = 0xffffff;

// A machine on which a frame routine can be called directly, without switching modes: the ordering
// table is empty, 64 KB of packet space is free, and the player has a character whose event bits a
// test can set.
struct overlay_world : game_machine {
    call_recorder rec;
    game_object player{ctx, 0x80150000};
    character_record character{ctx, 0x80150400};

    overlay_world() {
        seed_maths_tables(ctx);
        // The top byte 4 has no packet behind it; it lets a test see that linking changes only the
        // low 24 bits of the entry.
        for (u32 i = 0; i < ot_entries; ++i) prim_tag(ctx, ot + 4 * i).set_word(0x04000000 | end_link);
        const prim_render_context rc = render_context(ctx);
        rc.set_view_ot(ot);
        rc.set_packet_cursor(packets);
        rc.set_packet_end(packets_end);
        view_modes(ctx).set_text_depth(overlay_entry);
        view_modes(ctx).set_colour(0xaa102030);
        // Ramps whose entry n is n (and 0x10000 + n for the event ramp).
        ramp(notched_ramp, 0x80140000, 0);
        ramp(rounded_ramp_calm, 0x80141000, 0);
        ramp(rounded_ramp_event, 0x80142000, 0x10000);
        player.set_character(character.at);
        player_object.set(ctx, player.at);
        display_buffer_index.set(ctx, 1);
    }
    // Gives the ramp at `head` a table of 256 words, 0x400 bytes, so tables 0x1000 apart do not
    // overlap. The mark tells ramps apart: entry 190 reads 0x100be in the event ramp and 0xbe in
    // the others.
    void ramp(u32 head, u32 table, u32 mark) {
        colour_keys(ctx, head).set_table(table);
        for (u32 n = 0; n < 256; ++n) guest_write32(ctx, table + 4 * n, mark + n);
    }
    // The packets linked at the overlay entry, in the order the GPU draws them.
    std::vector<u32> chain() {
        std::vector<u32> out;
        // The limit ends the walk if the links form a loop; the longest chain built here is two
        // rounded frames of 532 packets.
        for (u32 link = prim_tag(ctx, ot + 4 * overlay_entry).word() & 0xffffff; link != end_link && out.size() < 2000;
             link = prim_tag(ctx, 0x80000000 | link).word() & 0xffffff)
            out.push_back(0x80000000 | link);
        return out;
    }
    u32 words_of(u32 packet) { return prim_tag(ctx, packet).word() >> 24; }
    u32 used() { return render_context(ctx).packet_cursor() - packets; }
};

// The GPU command byte of a packet (the top byte of its first command word,
// or of the second one after a texture page command).
u32 command_of(guest_context& ctx, u32 p) {
    const u32 first = guest_read32(ctx, p + 4) >> 24;
    return first == 0xe1 ? guest_read32(ctx, p + 8) >> 24 : first;
}
}  // namespace

TEST(view_overlays, enter_routines_build_their_ramps) {
    overlay_world w;
    w.rec.watch(colour_ramp_build::address);
    call<view_mode_notched_enter>(w.ctx);
    call<view_mode_rounded_enter>(w.ctx);
    call<view_stub_empty>(w.ctx);
    EXPECT_EQ(w.rec.order(), (std::vector<u32>(3, colour_ramp_build::address)));
    EXPECT_EQ(w.rec.calls[0].a0, notched_ramp);
    EXPECT_EQ(w.rec.calls[1].a0, rounded_ramp_calm);
    EXPECT_EQ(w.rec.calls[2].a0, rounded_ramp_event);
}

TEST(view_overlays, notched_first_frame_builds_the_profiles_and_draws_every_group) {
    overlay_world w;
    game_progress(w.ctx).set_session_frames(0);
    call<view_mode_notched_frame>(w.ctx);
    EXPECT_EQ(notched_edge_depth(w.ctx, 0), 92);
    EXPECT_EQ(notched_edge_depth(w.ctx, 37), 18);
    EXPECT_EQ(notched_edge_depth(w.ctx, 38), 16);
    EXPECT_EQ(notched_edge_depth(w.ctx, 96), 35);
    EXPECT_EQ(notched_edge_depth(w.ctx, 155), 18);
    EXPECT_EQ(notched_edge_depth(w.ctx, 191), 90);
    // The mirror starts at 1, pairing it with 191. Entry 0 would pair with 192, past the last row,
    // so the two ends differ: 92 against 90.
    for (u32 i = 1; i < 192; ++i) EXPECT_EQ(notched_edge_depth(w.ctx, i), notched_edge_depth(w.ctx, 192 - i)) << i;
    EXPECT_EQ(notch_depth(w.ctx, 0), 24);
    EXPECT_EQ(notch_depth(w.ctx, 11), 2);

    // In writing order: 430 mask lines of 20 bytes, the mode packet of 16, 192 glow rows of 24 and
    // two bars of 16.
    EXPECT_EQ(w.used(), 8600u + 16 + 4608 + 32);
    const std::vector<u32> c = w.chain();
    // The 430 lines are two edge lines for each of 192 rows and 46 notch lines. The notch narrows
    // by 2 a row from 24, so it takes 12 rows at the top and, mirrored, 11 at the bottom.
    ASSERT_EQ(c.size(), 2u + 192 + 1 + 430);
    // Drawn: the bars, the glow rows, the subtract mode, the edge mask.
    const overlay_bar_packet top(w.ctx, c[0]), bottom(w.ctx, c[1]);
    EXPECT_EQ(w.words_of(top.at), 3u);
    EXPECT_EQ(top.colour(), 0x60000000u);
    EXPECT_EQ(top.y(), 0);
    EXPECT_EQ(top.height(), 24);
    EXPECT_EQ(top.width(), 512);
    EXPECT_EQ(bottom.y(), 216);
    for (u32 i = 2; i < 2 + 192; ++i) {
        EXPECT_EQ(w.words_of(c[i]), 5u);
        EXPECT_EQ(command_of(w.ctx, c[i]), 0x66u);
    }
    const overlay_mode_packet mode(w.ctx, c[194]);
    EXPECT_EQ(w.words_of(mode.at), 3u);
    // Bits 5 and 6 hold 2, the blend that subtracts from the screen, which the mask lines drawn
    // next depend on. The packet's one-pixel dot lies at (-1, -1), off the screen.
    EXPECT_EQ(mode.draw_mode(), 0xe1000240u);
    EXPECT_EQ(mode.command(), 0x68);
    EXPECT_EQ(mode.position(), 0xffffffffu);
    // The mask's lines in writing order: row 0 left, right, notch left and right.
    const overlay_line_packet l0(w.ctx, c[195]), r0(w.ctx, c[196]), n0(w.ctx, c[197]), n1(w.ctx, c[198]);
    EXPECT_EQ(w.words_of(l0.at), 4u);
    // White at the screen edge subtracts everything and leaves black; the colour runs to 0 at the
    // inner end, so the picture fades in along the line.
    EXPECT_EQ(l0.colour0(), 0x52ffffffu);
    EXPECT_EQ(l0.colour1(), 0u);
    EXPECT_EQ((std::vector<s32>{l0.x0(), l0.y0(), l0.x1(), l0.y1()}), (std::vector<s32>{0, 24, 92, 24}));
    EXPECT_EQ((std::vector<s32>{r0.x0(), r0.x1()}), (std::vector<s32>{512, 420}));
    EXPECT_EQ((std::vector<s32>{n0.x0(), n0.x1(), n1.x0(), n1.x1()}), (std::vector<s32>{256, 232, 256, 280}));
    // Row 191 (the last four lines): notch depth N[1].
    const overlay_line_packet n191(w.ctx, c[c.size() - 1]);
    EXPECT_EQ(n191.y0(), 24 + 191);
    EXPECT_EQ(n191.x1(), 256 + 22);
    // The mask's last packet carries the entry's old link.
    EXPECT_EQ(prim_tag(w.ctx, c.back()).word() & 0xffffff, end_link);
    EXPECT_EQ(prim_tag(w.ctx, ot + 4 * overlay_entry).word() >> 24, 4u);  // the entry keeps its top byte
}

TEST(view_overlays, glow_rows_take_the_ramp_by_a_drifting_sine) {
    {
        overlay_world w;
        game_progress(w.ctx).set_session_frames(0);
        call<view_mode_notched_frame>(w.ctx);
        const std::vector<u32> c = w.chain();
        // Frame 0: A = 128, C = 4096; row y = 24 has phase 7168, sine angle 3072.
        const overlay_glow_packet first(w.ctx, c[2]);
        // The sine at 3072, three quarters of a turn, is -4096; shifted right by 6 it is -64, and
        // 190 - 64 gives ramp entry 126.
        EXPECT_EQ(first.colour(), 0x66000000u | 126);
        EXPECT_EQ(first.y(), 24);
        EXPECT_EQ(first.v(), 24);
        EXPECT_EQ(first.x(), 0);
        EXPECT_EQ(first.width(), 256);
        EXPECT_EQ(first.height(), 1);
        // Display buffer 1: the glow reads page y 0; the left half page x 0.
        EXPECT_EQ(first.draw_mode(), 0xe1000320u);
        const overlay_glow_packet second(w.ctx, c[3]);  // y = 26: phase 7424, angle 3328
        EXPECT_EQ(second.colour() & 0xffffff, (u32)(190 + (table_sine(w.ctx, 3328) >> 6)));
        const overlay_glow_packet right(w.ctx, c[2 + 96]);
        EXPECT_EQ(right.x(), 256);
        EXPECT_EQ(right.y(), 24);  // the phase starts again for the right half
        EXPECT_EQ(right.colour(), first.colour());
        EXPECT_EQ(right.draw_mode(), 0xe1000324u);
        const overlay_glow_packet last(w.ctx, c[2 + 191]);
        EXPECT_EQ(last.y(), 24 + 190);

    }
    // Frame 100, buffer 0: A and C move the wave; the page is y 256.
    overlay_world w2;
    display_buffer_index.set(w2.ctx, 0);
    game_progress(w2.ctx).set_session_frames(100);
    call<view_mode_notched_frame>(w2.ctx);
    // `a` is the phase step per line, moved off 128 by a sine of frame x 8; `cc` is the starting
    // phase, from a cosine of frame x 32. Packet 5 is the row y = 24 + 2 x 5 = 34.
    const s32 a = 128 + ((3 * table_sine(w2.ctx, 800)) >> 7), cc = table_cosine(w2.ctx, 100 * 32 & 4095);
    const overlay_glow_packet g(w2.ctx, w2.chain()[2 + 5]);  // y = 34
    EXPECT_EQ(g.colour() & 0xffffff, (u32)(190 + (table_sine(w2.ctx, (u32)(cc + 34 * a) & 4095) >> 6)));
    EXPECT_EQ(g.draw_mode(), 0xe1000330u);
}

TEST(view_overlays, a_full_buffer_skips_only_the_groups_that_do_not_fit) {
    struct {
        u32 free;
        u32 used;
        size_t packets;
    } cases[] = {
        {8600, 4608 + 32, 2 + 192},  // p + 8600 = limit: no mask and no subtract mode
        {8601, 8600, 430},  // the mask fits; then nothing more does
        {4608, 32, 2},
        {32, 0, 0},
    };
    for (auto c : cases) {
        overlay_world w;
        render_context(w.ctx).set_packet_end(packets + c.free);
        // A group needs at least one byte left after it, so free space equal to its size is too
        // little. A group that does not fit does not stop smaller ones: with 4608 bytes the mask
        // and glow are left out and the bars still go in.
        call<view_mode_notched_frame>(w.ctx);
        EXPECT_EQ(w.used(), c.used) << c.free;
        EXPECT_EQ(w.chain().size(), c.packets) << c.free;
        EXPECT_EQ(notched_edge_depth(w.ctx, 96), 35);  // the tables are built anyway
    }
}

TEST(view_overlays, rounded_frame_draws_corners_tint_and_taller_bars) {
    overlay_world w;
    call<view_mode_rounded_frame>(w.ctx);
    EXPECT_EQ(rounded_corner(w.ctx, 0), 0);
    // Row n holds the square root of 1600 - 4 x (20 - n) squared, a curve 40 wide and 20 rows
    // high. Row 1 has 1600 - 1444 = 156, so about 12; row 20 reaches the full 40.
    EXPECT_EQ(rounded_corner(w.ctx, 1), (u8)call<fixed_sqrt>(w.ctx, 1600 - 4 * 19 * 19));
    for (u32 n = 20; n <= 156; ++n) EXPECT_EQ(rounded_corner(w.ctx, n), 40) << n;
    for (u32 n = 1; n < 176; ++n) EXPECT_EQ(rounded_corner(w.ctx, n), rounded_corner(w.ctx, 176 - n)) << n;

    EXPECT_EQ(w.used(), 7040u + 16 + 4224 + 20 + 32);
    const std::vector<u32> c = w.chain();
    ASSERT_EQ(c.size(), 2u + 1 + 176 + 1 + 352);
    EXPECT_EQ(overlay_bar_packet(w.ctx, c[0]).height(), 32);
    EXPECT_EQ(overlay_bar_packet(w.ctx, c[1]).y(), 208);
    const overlay_tint_packet tint(w.ctx, c[2]);
    EXPECT_EQ(w.words_of(tint.at), 4u);
    EXPECT_EQ(tint.draw_mode(), 0xe1000240u);
    EXPECT_EQ(tint.colour(), 0x62102030u);
    EXPECT_EQ((std::vector<s32>{tint.x(), tint.y(), tint.width(), tint.height()}), (std::vector<s32>{0, 32, 512, 176}));
    EXPECT_EQ(overlay_glow_packet(w.ctx, c[3]).y(), 32);
    EXPECT_EQ(command_of(w.ctx, c[3 + 175]), 0x66u);
    EXPECT_EQ(command_of(w.ctx, c[3 + 176]), 0x68u);
    // Each row has a left and a right line, so c[180 + 40] is the left one of row 20. A line ends
    // at 56 less the corner value: 56 in row 0, 56 - 40 = 16 along the straight side.
    const overlay_line_packet corner_l(w.ctx, c[180]), corner_r(w.ctx, c[181]), side(w.ctx, c[180 + 40]);
    EXPECT_EQ((std::vector<s32>{corner_l.x0(), corner_l.y0(), corner_l.x1()}), (std::vector<s32>{0, 32, 56}));
    EXPECT_EQ((std::vector<s32>{corner_r.x0(), corner_r.x1()}), (std::vector<s32>{512, 456}));
    EXPECT_EQ(side.y0(), 32 + 20);
    EXPECT_EQ(side.x1(), 16);
    EXPECT_EQ(overlay_line_packet(w.ctx, c[181 + 40]).x1(), 496);
}

TEST(view_overlays, rounded_glow_ramp_follows_the_players_event_bit_each_frame) {
    overlay_world w;
    game_progress(w.ctx).set_session_frames(0);
    // A second frame is linked ahead of the first at the same entry, so index 3, after two bars
    // and the tint, is the newest frame's first glow row.
    auto first_glow = [&] {
        const std::vector<u32> c = w.chain();
        return overlay_glow_packet(w.ctx, c[3]).colour() & 0xffffff;
    };
    // Frame 0, y = 32: phase 4096 + 32 x 128 = 8192, sine 0: ramp[190].
    w.character.set_events(1);
    call<view_mode_rounded_frame>(w.ctx);
    EXPECT_EQ(first_glow(), 0x10000u + 190);
    w.character.set_events(0x10);
    call<view_mode_rounded_frame>(w.ctx);
    EXPECT_EQ(first_glow(), 190u);
}

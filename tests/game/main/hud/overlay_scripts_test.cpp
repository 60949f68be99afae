/*
 * Follows overlay scripts from start to clear, with a fresh overlay_machine for nearly every case
 * so that packets and font state do not carry over. Starting a script fixes the node's packet room
 * and its font block; running it writes packets and hands texts to the stubbed text draw; drawing
 * runs the shown nodes of the list. The tests check these stages in turn, then the arrows, first
 * by calling their draw directly and then with it stubbed to see the arguments a script passes.
 */
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "tests/game/main/hud/overlay_fixture.h"

namespace {
using om = overlay_machine;

// A single guest word that serves as packet cursor when overlay_arrow_draw is called directly; the
// function takes its address and moves it on.
struct cursor_word : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, p, 0);
    using guest_record::guest_record;
};

TEST(overlay_scripts, start_appends_a_node_with_its_font_block_and_room) {
    om m;
    const u32 s = m.script({{1, 10, 20, 30, 40}, {3}});
    const u32 a = m.start(s), b = m.start(s);
    EXPECT_EQ(m.list_nodes(), (std::vector<u32>{a, b}));
    EXPECT_EQ(overlay_list(m.ctx).prev(), b);
    EXPECT_EQ(list_link(m.ctx, b).prev(), a);
    const overlay_node n(m.ctx, a);
    EXPECT_EQ(n.script(), s);
    EXPECT_EQ(n.view(), om::world_layer);
    EXPECT_EQ(n.ot_index(), 1u);
    EXPECT_EQ(n.flags(), 0u);
    // A box of 20 bytes and a frame of 120; the end marker adds nothing.
    EXPECT_EQ(n.packet_bytes(), 140u);
    const overlay_font f = n.font();
    EXPECT_EQ(f.flags(), 0x44u);
    EXPECT_EQ(f.glyph_set(), overlay_font_glyphs);
    // The box is the world view's rectangle as the fixture's constructor set it.
    EXPECT_EQ((std::array<s16, 4>{f.box_x(), f.box_y(), f.box_width(), f.box_height()}),
              (std::array<s16, 4>{0, 8, 512, 224}));
    EXPECT_EQ((std::array<u32, 8>{f.margin(), f.first_line(), f.letter_spacing(), f.line_spacing(), f.output_mode(),
                                  f.scale(), f.alignment(), f.blend()}),
              (std::array<u32, 8>{0, 0, 0, 1, 0, 16, 19, 1}));
    EXPECT_EQ(f.colour_keys(), 0u);
    EXPECT_EQ(f.colour(), 42);
    EXPECT_EQ(f.capacity(), 512);
}

// The room counts every command before the end marker, skipped ones too, and
// never less than its handler writes; opcodes above the end count nothing.
TEST(overlay_scripts, room_takes_the_larger_of_size_byte_and_handler) {
    struct row {
        const char* name;
        std::vector<script_command> commands;
        u8 short_size;  // the disc's byte for opcode 3, 0 = as the handler
        u32 bytes;
    };
    // The skipped panel still counts, so 60 + 20 gives 80. A size byte of 8 for the frame is
    // raised to the 120 its handler writes, and opcode 17 adds nothing to the 20 of the box after
    // it.
    const row rows[] = {
        {"end first", {}, 0, 0},
        {"skip counts", {{0, 0, 0, 0, 0, true}, {5}}, 0, 80},
        {"short byte raised", {{3}}, 8, 120},
        {"larger byte kept", {{11}}, 0, 0},
        {"opcode above end", {{17}, {1}}, 0, 20},
    };
    for (const auto& r : rows) {
        om m;
        if (r.short_size) overlay_command_sizes.set(m.ctx, 3, r.short_size);
        const u32 n = m.start(m.script(r.commands));
        EXPECT_EQ(overlay_node(m.ctx, n).packet_bytes(), r.bytes) << r.name;
        m.clear_overlays();
    }
    om m;
    overlay_command_sizes.set(m.ctx, 11, 50);  // a generous byte stays
    EXPECT_EQ(overlay_node(m.ctx, m.start(m.script({{11}}))).packet_bytes(), 50u);
}

TEST(overlay_scripts, a_script_without_end_is_walked_to_the_limit) {
    om m;
    const u32 s = m.script({}, false);
    // Writes four commands past the limit, so neither start nor run meets an end marker inside it.
    // script() reserved no space for these records, so another script made in this test could
    // overlap them.
    for (u32 k = 0; k < overlay_script_limit + 4; ++k) m.command(s, k).set_word(11);  // no-op commands
    const u32 n = m.start(s);
    EXPECT_EQ(overlay_node(m.ctx, n).packet_bytes(), 0u);
    call<overlay_script_run>(m.ctx, n);
    EXPECT_TRUE(m.world_packets().empty());
}

TEST(overlay_scripts, start_without_heap_links_nothing) {
    om m;
    // With the allocation returning 0, start must give up after one request and leave the list as
    // it was.
    auto& alloc = stub_at<heap_alloc>(0);
    EXPECT_EQ(m.start(m.script({{1}})), 0u);
    EXPECT_EQ(alloc.calls.size(), 1u);
    EXPECT_EQ(alloc.calls[0].a[0], overlay_node::record_size);
    EXPECT_EQ(alloc.calls[0].a[1], overlay_node_tag);
    EXPECT_TRUE(m.list_nodes().empty());
}

TEST(overlay_scripts, draw_runs_shown_nodes_in_order_and_clear_frees_all) {
    om m;
    call<overlay_scripts_draw>(m.ctx);  // empty list
    call<overlay_scripts_clear>(m.ctx);
    EXPECT_TRUE(m.world_packets().empty());
    const u32 first = m.start(m.script({{1, 1, 1, 1, 1}}));
    const u32 hidden = m.start(m.script({{2, 2, 2, 2, 2}, {11, 7}}));
    const u32 last = m.start(m.script({{2, 3, 3, 3, 3}}));
    overlay_node(m.ctx, hidden).set_flags(overlay_node::hidden);
    call<overlay_scripts_draw>(m.ctx);
    // Run later, put in front.
    const auto w = m.world_words();
    ASSERT_EQ(w.size(), 2u);
    // Word 2 of a box is its corner, after the mode and colour words. The last node's box comes
    // first because each run links its packets ahead of those already in the table.
    EXPECT_EQ(w[0][2], xy_word(3, 3));
    EXPECT_EQ(w[1][2], xy_word(1, 1));
    EXPECT_TRUE(m.texts.empty());
    overlay_node(m.ctx, hidden).set_flags(0);
    call<overlay_scripts_draw>(m.ctx);
    EXPECT_EQ(m.texts.size(), 1u);
    // The table is not reset between the draws, so the two packets of the first draw are still
    // linked and the three of the second join them.
    EXPECT_EQ(m.world_packets().size(), 5u);
    (void)first, (void)last;
    m.clear_overlays();
    EXPECT_TRUE(m.list_nodes().empty());
}

// Each handler's packets: command words after the tag.
TEST(overlay_scripts, handlers_write_their_packets) {
    // The two draw mode words differ only in bit 5, which selects the PlayStation GPU's blend:
    // half background plus half colour, or background plus colour.
    const u32 half = 0xe1000200, add = 0xe1000220;
    struct row {
        const char* name;
        script_command c;
        std::vector<std::vector<u32>> words;
    };
    // Box corners are inclusive: x 10 to 29 and y 20 to 24 give 20 by 5, and equal corners still
    // give one pixel. A frame doubles its vertical sides inwards, at x 29 and 11 here, but not its
    // horizontal ones. A rule takes its two ends first and then the fixed coordinate.
    const row rows[] = {
        {"panel",
         {0, 10, 20, 29, 24},
         {{half, 0x62102030, xy_word(10, 20), xy_word(20, 5)},
          {half, 0x62102030, xy_word(10, 20), xy_word(20, 5)},
          {add, 0x62405060, xy_word(10, 20), xy_word(20, 5)}}},
        {"box b", {2, 5, 6, 5, 6}, {{add, 0x62a1b1c1, xy_word(5, 6), xy_word(1, 1)}}},
        {"frame",
         {4, 10, 20, 30, 40},
         {{add, 0x42445566, xy_word(10, 20), xy_word(30, 20)},
          {add, 0x42445566, xy_word(30, 20), xy_word(30, 40)},
          {add, 0x42445566, xy_word(29, 20), xy_word(29, 40)},
          {add, 0x42445566, xy_word(10, 40), xy_word(30, 40)},
          {add, 0x42445566, xy_word(10, 20), xy_word(10, 40)},
          {add, 0x42445566, xy_word(11, 20), xy_word(11, 40)}}},
        {"rule", {5, 7, 90, 33}, {{add, 0x42112233, xy_word(7, 33), xy_word(90, 33)}}},
        {"double rule",
         {8, 50, 10, 60},
         {{add, 0x42445566, xy_word(50, 10), xy_word(50, 60)}, {add, 0x42445566, xy_word(51, 10), xy_word(51, 60)}}},
    };
    for (const auto& r : rows) {
        om m;
        const u32 n = m.start(m.script({r.c}));
        call<overlay_script_run>(m.ctx, n);
        EXPECT_EQ(m.world_words(), r.words) << r.name;
        // For these handlers the room is exact: the cursor moves by just the bytes counted at
        // start.
        EXPECT_EQ(packet_write_ptr(m.ctx), om::packets + overlay_node(m.ctx, n).packet_bytes()) << r.name;
    }
}

TEST(overlay_scripts, room_must_exceed_the_need) {
    for (u32 spare : {0u, 1u}) {
        om m;
        const u32 n = m.start(m.script({{11, 3}, {1, 1, 1, 1, 1}, {5}}));
        // The box and the rule need 20 bytes each. Exactly 40 free bytes are refused and 41
        // accepted, and a refusal drops both packets, not just the one that would not fit.
        m.room(40 + spare);
        const u32 before = packet_write_ptr(m.ctx);
        call<overlay_script_run>(m.ctx, n);
        EXPECT_EQ(m.texts.size(), 1u) << spare;  // text goes out whatever the room
        EXPECT_EQ(m.world_packets().size(), spare ? 2u : 0u) << spare;
        EXPECT_EQ(packet_write_ptr(m.ctx), before + (spare ? 40 : 0)) << spare;
    }
}

TEST(overlay_scripts, text_and_box_commands_set_the_font_block) {
    om m;
    text_table.set(m.ctx, 5, 0x80170010);
    // Operand a is read as a signed index, so 0xffff means -1 and picks this word.
    guest_write32(m.ctx, text_table.address - 4, 0x80170020);  // the word before text 0
    const u32 s = m.script({{10, 40, 50, 139, 59, true},
                            {11, 5, 0x1234, 1, 77},
                            {10, 40, 50, 139, 59},
                            {11, 0xffff, 3, 0, 88}});
    const u32 n = m.start(s);
    const overlay_node node(m.ctx, n);
    call<overlay_script_run>(m.ctx, n);
    ASSERT_EQ(m.texts.size(), 2u);
    EXPECT_EQ(m.texts[0].string, 0x80170010u);
    EXPECT_EQ(m.texts[1].string, 0x80170020u);
    EXPECT_EQ(m.texts[0].font, node.font().at);
    EXPECT_EQ((std::array<u32, 5>{m.texts[0].fade, m.texts[0].view, m.texts[0].ot_index, m.texts[0].mesh,
                                  m.texts[0].arguments}),
              (std::array<u32, 5>{1024, om::world_layer, 1, 0, node.text_args_address(0)}));
    const overlay_font f = node.font();
    EXPECT_EQ(f.alignment(), 3);
    EXPECT_EQ(f.colour(), 88);
    EXPECT_EQ(f.line_spacing(), 0);
    EXPECT_EQ(f.flags(), 0x40u);
    // The inclusive corners 40 to 139 and 50 to 59 give 100 by 10.
    EXPECT_EQ((std::array<s16, 4>{f.box_x(), f.box_y(), f.box_width(), f.box_height()}),
              (std::array<s16, 4>{40, 50, 100, 10}));
    // The skipped box never applied before the first text; the kept box stays
    // for later frames while the hidden node draws nothing.
    m.command(s, 0).set_skipped(false);
    // If the hidden node's commands still ran, this one would set box_x to 0, so the 40 checked
    // below shows that they did not.
    m.command(s, 0).set_a(0);
    m.command(s, 2).set_skipped(true);
    node.set_flags(overlay_node::hidden);
    call<overlay_scripts_draw>(m.ctx);
    EXPECT_EQ(m.texts.size(), 2u);
    EXPECT_EQ(f.box_x(), 40);
}

TEST(overlay_scripts, text_command_flag_bit_follows_operand_c) {
    om m;
    const u32 n = m.start(m.script({{11, 0, 0x55, 0, 1}, {11, 0, 0x66, 9, 2}}));
    const overlay_font f = overlay_node(m.ctx, n).font();
    // Starts with bit 2 clear, unlike the 0x44 a new node gets, so the second text has to set it.
    f.set_flags(0x40);
    std::vector<std::pair<u32, u32>> seen;
    // Reads the font during each call, because both commands write the same block and only the
    // second one's values would remain after the run. Operand c counts as zero or not: 9 gives a
    // line spacing of 1.
    stub_at<font_text_draw>([&](guest_context& c) {
        seen.push_back({overlay_font(c, c.a0()).flags(), overlay_font(c, c.a0()).line_spacing()});
    });
    call<overlay_script_run>(m.ctx, n);
    EXPECT_EQ(seen, (std::vector<std::pair<u32, u32>>{{0x40, 0}, {0x44, 1}}));
}

TEST(overlay_scripts, only_end_or_all_skipped_leaves_the_table_untouched) {
    for (bool end_first : {true, false}) {
        om m;
        // The skipped box adds to the node's room, yet the run must neither link a packet nor move
        // the cursor.
        const u32 n = m.start(end_first ? m.script({}) : m.script({{1, 0, 0, 0, 0, true}, {15}}));
        const u32 entry = m.ot_entry(om::world_layer), cursor = packet_write_ptr(m.ctx);
        call<overlay_script_run>(m.ctx, n);
        EXPECT_EQ(guest_read32(m.ctx, entry), 0x00ffffffu);
        EXPECT_EQ(packet_write_ptr(m.ctx), cursor);
        EXPECT_TRUE(m.texts.empty());
    }
}

TEST(overlay_scripts, an_unknown_label_runs_as_game_code_and_ends_the_run) {
    om m;
    constexpr u32 foreign = 0x8017f000;
    auto& code = stub_at(foreign, 0);
    overlay_handler_table.set(m.ctx, 7, foreign);
    const u32 n = m.start(m.script({{1, 1, 1, 1, 1}, {7}, {1}}));
    // The replaced label leaves opcode 7 with its size byte of 40, between two boxes of 20.
    EXPECT_EQ(overlay_node(m.ctx, n).packet_bytes(), 20u + 40 + 20);
    call<overlay_script_run>(m.ctx, n);
    EXPECT_EQ(code.calls.size(), 1u);
    // Even the box before the foreign command does not reach the layer, though the run had passed
    // it.
    EXPECT_TRUE(m.world_packets().empty());
}

// Arrow tips point up, right, down and left; the base fades to black.
TEST(overlay_scripts, arrow_points_by_its_angle) {
    struct row {
        s32 angle;
        s32 tip_x, tip_y;
    };
    // Tip offset (0, -12) for size 16; the matrix doubles only its first entry.
    const row rows[] = {{0, 100, 88}, {1024, 112, 100}, {2048, 100, 112}, {3072, 88, 100}};
    for (const auto& r : rows) {
        om m;
        const cursor_word w(m.ctx, 0x80167000);
        w.set_p(om::packets);
        call<overlay_arrow_draw>(m.ctx, w.at, (s16)100, (s16)100, (s16)16, r.angle, (s16)4096, 0x00abcdefu);
        const gpu_mode_triangle_packet p(m.ctx, om::packets);
        EXPECT_EQ(w.p(), om::packets + 32) << r.angle;
        // The top byte counts the seven words after the tag, which with the tag make 32 bytes; the
        // low 24 bits already point to the place right behind the packet.
        EXPECT_EQ(p.tag(), 0x07000000u | ((om::packets + 32) & 0xffffff)) << r.angle;
        EXPECT_EQ(p.mode(), 0xe1000220u);
        EXPECT_EQ(p.colour(), 0x32abcdefu);
        EXPECT_EQ(p.colour1(), 0u);
        EXPECT_EQ(p.colour2(), 0u);
        EXPECT_EQ(p.x0(), r.tip_x) << r.angle;
        EXPECT_EQ(p.y0(), r.tip_y) << r.angle;
        // Base corners: (-8, 4) and (8, 4) turned; at angle 0 x doubles.
        if (r.angle == 0) {
            EXPECT_EQ((std::array<s16, 4>{p.x1(), p.y1(), p.x2(), p.y2()}), (std::array<s16, 4>{84, 104, 116, 104}));
        }
    }
}

TEST(overlay_scripts, arrows_sway_with_the_blank_count) {
    struct row {
        u8 opcode;
        u16 c;
        s32 frame;
        s32 dx, dy;  // the arrow's origin moved by
    };
    // Frame 16: a quarter turn, sine 4096: 4 pixels sideways, 2 up or down.
    const row rows[] = {{9, 1, 16, 4, 0}, {12, 1, 16, -4, 0}, {13, 1, 16, 0, 2}, {14, 1, 16, 0, -2},
                        {9, 0, 16, 0, 0}, {9, 1, 80, 4, 0},   {9, 1, 48, -4, 0}};
    for (const auto& r : rows) {
        om m;
        auto& draw = stub_at<overlay_arrow_draw>(0);
        frame_tick_count.set(m.ctx, r.frame);
        call<overlay_script_run>(m.ctx, m.start(m.script({{r.opcode, 200, 100, r.c}})));
        ASSERT_EQ(draw.calls.size(), 1u);
        // The argument registers hold full words, so the coordinates are cut to 16 bits before
        // comparing.
        EXPECT_EQ((s16)draw.calls[0].a[1], 200 + r.dx) << (int)r.opcode << " " << r.frame;
        EXPECT_EQ((s16)draw.calls[0].a[2], 100 + r.dy) << (int)r.opcode << " " << r.frame;
        // Stack word 0 is the angle; word 1 is the argument given as 4096 in the direct calls
        // above, and word 2 is the arrow colour from the fixture.
        EXPECT_EQ(draw.calls[0].stack[1], 3584u);
        EXPECT_EQ(draw.calls[0].stack[2], 0x00778899u);
    }
}
}  // namespace

#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/captions_decl.h"
#include "tests/game/main/text/text_fixture.h"

namespace {
struct placed {
    char code;
    s32 x, y;
};

// Texts drawn with the packet font (box 20,100 100x60, margins 4 and 2,
// glyphs 6 wide with spacing 1, space 4) and where each glyph goes; y is
// the glyph's bottom edge.
struct layout_case {
    const char* name;
    u32 flags;
    u8 alignment;
    s16 box_width;
    std::string text;
    std::vector<placed> glyphs;
};

const layout_case layout_cases[] = {
    {"leading spaces dropped", 0, 0, 100, "  ab", {{'a', 24, 158}, {'b', 31, 158}}},
    {"a wrap moves the word and drops its space", font_flag::wrap, 0, 40, "abc def",
     {{'a', 24, 146}, {'b', 31, 146}, {'c', 38, 146}, {'d', 24, 156}, {'e', 31, 156}, {'f', 38, 156}}},
    {"code 160 joins its word and moves with it", font_flag::wrap, 0, 48, "ab cd\xa0" "ef",
     {{'a', 24, 146}, {'b', 31, 146}, {'c', 24, 156}, {'d', 31, 156}, {' ', 38, 156}, {'e', 43, 156}, {'f', 50, 156}}},
    {"code 160 is drawn at a line start", 0, 0, 100, "\xa0" "a", {{' ', 24, 158}, {'a', 29, 158}}},
    {"upper case", font_flag::upper_case, 0, 100, "az{", {{'A', 24, 158}, {'Z', 31, 158}, {'{', 38, 158}}},
    {"a right-aligned line ends at the box's right margin", 0, 0x30, 100, "ab", {{'a', 103, 160}, {'b', 110, 160}}},
    {"a centred line is centred on the box", 0, 0x20, 100, "ab", {{'a', 63, 160}, {'b', 70, 160}}},
    // The measured first line is the box's height less both vertical margins
    // (56) with its bottom at 160: centred, the base is 28 up and a glyph 8
    // high drops by 4; top-aligned, the base is 56 up and the glyph drops 8.
    {"a line centred both ways", 0, 0x22, 100, "ab", {{'a', 63, 136}, {'b', 70, 136}}},
    {"a right- and top-aligned line", 0, 0x33, 100, "ab", {{'a', 103, 112}, {'b', 110, 112}}},
    {"newlines start lines", 0, 0, 100, "a\nb", {{'a', 24, 158}, {'b', 24, 158}}},
    {"clip ends the layout at the limit", font_flag::clip, 0, 30, "abcd", {{'a', 24, 158}, {'b', 31, 158}, {'c', 38, 158}}},
    {"without clip a glyph goes past the limit", 0, 0, 30, "abcd",
     {{'a', 24, 158}, {'b', 31, 158}, {'c', 38, 158}, {'d', 45, 158}}},
};

TEST(text_layout, strings_become_glyph_positions) {
    for (const auto& c : layout_cases) {
        SCOPED_TRACE(c.name);
        text_machine t;
        t.record_glyphs();
        t.font().set_flags(c.flags);
        t.font().set_alignment(c.alignment);
        t.font().set_box_width(c.box_width);
        t.draw(c.text);
        ASSERT_EQ(t.glyphs.size(), c.glyphs.size()) << t.codes();
        for (size_t i = 0; i < c.glyphs.size(); ++i) {
            EXPECT_EQ(t.glyphs[i].code, c.glyphs[i].code) << i;
            EXPECT_EQ(t.glyphs[i].x, c.glyphs[i].x) << i;
            EXPECT_EQ(t.glyphs[i].y, c.glyphs[i].y) << i;
        }
    }
}

TEST(text_layout, a_descender_is_drawn_lower_with_its_height_turned_round) {
    for (u8 scale : {16, 32}) {
        text_machine t;
        t.record_glyphs();
        t.font().set_scale(scale);
        t.draw("hg");
        ASSERT_EQ(t.glyphs.size(), 2u);
        EXPECT_EQ(t.glyphs[0].height, 8);
        EXPECT_EQ(t.glyphs[1].height, 8);
        EXPECT_EQ(t.glyphs[1].y, t.glyphs[0].y + (3 * scale >> 4));
    }
}

TEST(text_layout, a_picture_descender_leaves_the_shared_slot_record_alone) {
    text_machine t;
    t.record_glyphs();
    t.draw("<p3>");
    ASSERT_EQ(t.glyphs.size(), 1u);
    EXPECT_EQ(t.glyphs[0].height, 8);
    EXPECT_EQ(glyph_quad(t.ctx, text_machine::low_picture_at).height(), 0xf8);
}

TEST(text_layout, lines_stop_at_the_measured_count_or_twenty) {
    std::string many;
    for (int i = 0; i < 25; ++i) many += "a\n";
    {  // unmeasured: 20 lines
        text_machine t;
        t.record_glyphs();
        t.draw(many);
        EXPECT_EQ(t.glyphs.size(), 20u);
    }
    {  // measured: the block holds 20 lines; the rest are not recorded
        text_machine t;
        t.font().set_alignment(0x20);
        const u32 block = call<font_text_mesh_create_id>(t.ctx, text_machine::font_at, t.text_id(7, many + "b"), 0u);
        ASSERT_NE(block, 0u);
        const text_glyph_block b(t.ctx, block);
        EXPECT_EQ(b.line_count(), 20);
        EXPECT_EQ(b.word_count(), 26);  // the fields after the line entries are intact
        EXPECT_EQ(b.glyph_count(), 26);
        EXPECT_EQ(b.count_sum(), 0u);
        t.record_glyphs();
        call<font_text_draw_id>(t.ctx, text_machine::font_at, 7u, 0u, text_machine::view_at, 3u, block, 0u);
        EXPECT_EQ(t.glyphs.size(), 20u);
        call<font_text_mesh_free>(t.ctx, block);
    }
}

TEST(text_layout, a_measuring_pass_records_line_widths_heights_and_alignment) {
    text_machine t;
    t.font().set_flags(font_flag::wrap);
    t.font().set_box_width(40);
    const u32 block = call<font_text_mesh_create_id>(t.ctx, text_machine::font_at, t.text_id(3, "abc def <h32>g"), 0u);
    ASSERT_NE(block, 0u);
    const text_glyph_block b(t.ctx, block);
    ASSERT_EQ(b.line_count(), 3);
    EXPECT_EQ(b.line(0).width(), 20);
    EXPECT_EQ(b.line(1).width(), 20);
    EXPECT_EQ(b.line(1).height(), 8);
    EXPECT_EQ(b.line(2).width(), 12);   // one glyph at scale 32
    EXPECT_EQ(b.line(2).height(), 16);
    EXPECT_EQ(b.glyph_count(), 9);      // spaces included
}

TEST(text_layout, a_measured_picture_wraps_and_raises_its_line_as_the_font_says) {
    struct picture_case {
        const char* name;
        u32 flags;
        u32 lines;
        u8 last_height;
    };
    const picture_case cases[] = {
        {"no wrap: one line, as high as the picture", 0, 1, 10},
        {"no wrap, pictures kept flat", font_flag::picture_flat, 1, 8},
        {"wrap: the picture moves to the next line", font_flag::wrap, 2, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_machine t;
        t.font().set_flags(c.flags);
        t.font().set_alignment(0x20);
        t.font().set_box_width(30);
        const u32 block = call<font_text_mesh_create_id>(t.ctx, text_machine::font_at, t.text_id(3, "abc <p2>"), 0u);
        ASSERT_NE(block, 0u);
        const text_glyph_block b(t.ctx, block);
        ASSERT_EQ(b.line_count(), c.lines);
        EXPECT_EQ(b.line(c.lines - 1).height(), c.last_height);
        EXPECT_EQ(b.line(c.lines - 1).width(), c.lines == 1 ? 38 : 12);
    }
}

TEST(text_layout, numbers) {
    const std::pair<s32, const char*> cases[] = {{0, "0"}, {-12, "-12"}, {407, "407"}, {INT32_MIN, "-2147483648"}};
    for (const auto& [value, shown] : cases) {
        text_machine t;
        t.record_glyphs();
        t.draw("<n0>", t.arguments({value}));
        EXPECT_EQ(t.codes(), shown);
    }
}

// Unmeasured, a line starts at the left margin whatever its alignment, and
// its height is the box's less both vertical margins (60 - 2 x 2 = 56 above
// the bottom at 158): centred, the base is 28 higher and a glyph 8 high
// drops by half its height; top-aligned, the base is 56 higher and the glyph
// hangs its full height below it.
TEST(text_layout, heap_exhausted_draws_the_text_unmeasured) {
    struct row {
        u8 alignment;
        s32 y;
    };
    const row rows[] = {{0x30, 158}, {0x02, 158 - 28 + 4}, {0x33, 158 - 56 + 8}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.alignment);
        text_machine t;
        t.record_glyphs();
        t.font().set_alignment(r.alignment);
        stub_at<heap_alloc>(0);
        t.draw("ab");
        ASSERT_EQ(t.glyphs.size(), 2u);
        EXPECT_EQ(t.glyphs[0].x, 24);  // left, as without measuring
        EXPECT_EQ(t.glyphs[0].y, r.y);
    }
}

TEST(text_layout, the_callers_line_window_hides_early_lines_and_ends_at_its_limit) {
    text_machine t;
    t.record_glyphs();
    t.font().set_flags(font_flag::line_window);
    text_reveal_first.set(t.ctx, 1);
    text_reveal_end.set(t.ctx, 2);
    t.draw("a\nb\nc");
    EXPECT_EQ(t.codes(), "b");
}
}  // namespace

// A font without a colour-key list takes the default one at 0x800db8d0 and
// keeps it: its +24 names the default list from then on.
TEST(text_layout, a_font_without_colour_keys_takes_the_default_list_and_keeps_it) {
    constexpr u32 default_keys = 0x800db8d0, default_table = 0x80160900;
    for (bool own_list : {false, true}) {
        SCOPED_TRACE(own_list);
        text_machine t;
        const colour_keys keys(t.ctx, default_keys);
        keys.set_table(default_table);  // already built
        poke32(default_table + 4, 0x00332211);  // entry 1, the font's colour index
        if (!own_list) t.font().set_colour_keys(0);
        for (int n = 0; n < 2; ++n) {
            packet_write_ptr.set(t.ctx, text_machine::packets_at);
            t.draw("a");
            EXPECT_EQ(t.font().colour_keys(), own_list ? text_machine::keys_at : default_keys) << n;
            EXPECT_EQ(gpu_mode_sprite_packet(t.ctx, text_machine::packets_at).command() & 0xffffff,
                      own_list ? (10u | 11u << 8 | 12u << 16) : 0x332211u)
                << n;
        }
    }
}

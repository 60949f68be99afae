/*
 * Checks how texts with codes in angle brackets are laid out, and how numbers in text are read. A
 * test sets up a text_machine, adjusts its font and then either draws a whole text or begins the
 * shared layout state at text_packet_state and feeds it texts directly. Results come back three
 * ways: the glyphs caught by the recorder, the fields left in the state, and the returned stop
 * address or finished flag. The state carries over from one layout call to the next, so a test
 * that needs a fresh start calls text_layout_begin again.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/captions_decl.h"
#include "tests/game/main/text/text_fixture.h"

namespace {
TEST(text_format, parse_number_reads_hex_decimal_and_negative_numbers) {
    struct number_case {
        const char* text;
        s32 value;
        u32 stop;  // offset of the cursor afterwards
    };
    // A leading x selects hex, so "xa0g" gives 10 * 16 + 0 = 160 and stops at the g, while "0x10"
    // is decimal 0 and stops at its x. "q" has no digit, so the value is 0 and the cursor stays
    // put.
    const number_case cases[] = {
        {"x1F", 31, 3}, {"Xff ", 255, 3}, {"xa0g", 160, 3}, {"12ab", 12, 2}, {"-5", -5, 2}, {"0x10", 0, 1}, {"q", 0, 0},
        {"4294967297", 1, 10},  // wraps modulo 2^32
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        text_machine t;
        // The cursor is a guest word holding the text's address, and parse_number advances that
        // word in place.
        const u32 at = t.text(c.text), cursor = text_machine::args_at;
        poke32(cursor, at);
        EXPECT_EQ(call<parse_number>(t.ctx, cursor), c.value);
        EXPECT_EQ(peek32(cursor), at + c.stop);
    }
}

// Texts with codes drawn with the packet font: the glyphs laid out and
// whether the whole text was laid out.
TEST(text_format, codes_lay_out_what_they_name) {
    struct code_case {
        const char* name;
        std::string text;
        std::initializer_list<s32> arguments;
        std::string glyphs;
        bool whole;
    };
    // Inside a group each character is looked up as an item until the closing bracket, so "<##<>"
    // is two skips and a less-than item, not a nested group.
    const code_case cases[] = {
        {"an empty group lays out nothing", "<>", {}, "", true},
        {"an empty group between letters", "a<>b", {}, "ab", true},
        {"items back to back; tabs skipped", "a\t<##<>b", {}, "a<b", true},
        {"a number", "x<n1>", {5, 73}, "x73", true},
        {"a nested text", "x<s0>y", {0}, "xNESTy", true},
        {"a nested text by id", "x<i0>y", {9}, "xIDy", true},
        {"a non-breaking space", "a<_>b", {}, "a b", true},
        {"the text ends inside a group: its end is not a code", "a<n0", {4}, "a4", true},
        {"a code without an action ends the layout", "a<qb>c", {}, "a", false},
        {"a code outside the table ends the layout", "a<~>c", {}, "a", false},
        {"an argument with no list is ignored", "a<n3>b", {}, "ab", true},
        {"an argument number past the list's range is ignored", "a<n999>b", {1}, "ab", true},
        {"a picture column past the row is ignored", "a<p9>b", {}, "ab", true},
        {"an id past the table is the empty text", "x<i0>y", {5000}, "xy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_machine t;
        t.record_glyphs();
        t.text_id(9, "ID");
        u32 args = 0;
        if (c.arguments.size() != 0) args = t.arguments(c.arguments);
        // A nested text is passed by address, known only once the string is in guest RAM. The 0 in
        // the case reserves argument 0, which is overwritten here.
        if (c.text.find("<s0>") != std::string::npos) poke32(text_machine::args_at, t.text("NEST"));
        call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
        const u32 at = t.text(c.text);
        const u32 stop = call<text_layout_string>(t.ctx, text_packet_state, at, args);
        EXPECT_EQ(t.codes(), c.glyphs);
        // The returned address points at the terminating zero only when the layout consumed
        // everything; an unknown code leaves it on an earlier, non-zero byte.
        EXPECT_EQ(peek_bytes(stop, 1)[0] == 0, c.whole);
        EXPECT_LE(stop, at + c.text.size());  // never past the text's end
    }
}

TEST(text_format, colour_items_set_corners_blend_and_gradient) {
    text_machine t;
    t.record_glyphs();
    t.draw("a<c3>b<c1=5>c<c7=2>d<c+ct2>e<c-co>f");
    ASSERT_EQ(t.codes(), "abcdef");
    // All four corners start at the font's colour 1. <c3> sets corner 0, <c1=5> sets corner 1, and
    // <c7=2> names a corner past the fourth, so it changes nothing.
    const s16 expect[][4] = {{1, 1, 1, 1}, {3, 1, 1, 1}, {3, 5, 1, 1}, {3, 5, 1, 1}, {3, 5, 1, 1}, {3, 5, 1, 1}};
    for (size_t i = 0; i < 6; ++i)
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(t.glyphs[i].corners[k], expect[i][k]) << i << " " << k;
    const text_layout s = t.packet_state();
    EXPECT_EQ(s.gradient(), 0);
    EXPECT_EQ(s.blend(), -1);
    // The first text ends with gradient and blend back at 0 and -1, which alone would not show
    // that c+ and ct2 had any effect. This one stops before they are undone; s reads guest memory,
    // so it sees the new values.
    t.draw("<c+ct2>a");
    EXPECT_EQ(s.gradient(), 1);
    EXPECT_EQ(s.blend(), 2);
}

// Ending the measuring pass touches nothing the codes set: the drawing pass
// goes on with the colours the measured text left. A kept block's drawing
// pass starts from the font's, as the layout began.
TEST(text_format, the_drawing_pass_goes_on_with_what_the_measured_codes_set) {
    {
        text_machine t;
        t.record_glyphs();
        t.font().set_alignment(0x20);
        t.draw("ab<c5>c");
        ASSERT_EQ(t.codes(), "abc");
        // Alignment 0x20 makes the draw measure first, and that pass already ran <c5>, so even a
        // and b, which precede the code, come out with colour 5.
        for (const auto& g : t.glyphs) EXPECT_EQ(g.corners[0], 5) << g.code;
    }
    text_machine k;
    k.record_glyphs();
    k.font().set_alignment(0x20);
    const u32 id = k.text_id(4, "ab<c5>c");
    // Creating the block does the measuring ahead of time; handing it to the draw below leaves
    // only the drawing pass, which starts at colour 1 and reaches 5 at c.
    const u32 kept = call<font_text_mesh_create_id>(k.ctx, text_machine::font_at, id, 0u);
    ASSERT_NE(kept, 0u);
    call<font_text_draw_id>(k.ctx, text_machine::font_at, id, 0u, text_machine::view_at, 3u, kept, 0u);
    ASSERT_EQ(k.codes(), "abc");
    EXPECT_EQ(k.glyphs[0].corners[0], 1);
    EXPECT_EQ(k.glyphs[2].corners[0], 5);
}

TEST(text_format, counts_add_up_only_while_measuring) {
    text_machine t;
    t.font().set_alignment(0x20);
    const u32 block = call<font_text_mesh_create_id>(t.ctx, text_machine::font_at, t.text_id(4, "<k7>ab<k5>"), 0u);
    ASSERT_NE(block, 0u);
    // 7 + 5 = 12, summed in the measured block.
    EXPECT_EQ(text_glyph_block(t.ctx, block).count_sum(), 12u);
    t.font().set_alignment(0);
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    call<text_layout_string>(t.ctx, text_packet_state, t.text("<k7>"), 0u);
    EXPECT_EQ(t.packet_state().block(), 0u);
}

TEST(text_format, a_text_that_nests_itself_ends_at_the_depth_limit) {
    text_machine t;
    t.record_glyphs();
    const u32 args = t.arguments({6});
    t.text_id(6, "a<i0>b");
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    EXPECT_EQ(call<text_layout_string_id>(t.ctx, text_packet_state, 6u, args), 0u);
    // Argument 0 is 6, so <i0> opens the same text again. Each level draws its a before
    // descending, and reaching the limit ends every level, so no b is drawn.
    EXPECT_EQ(t.codes(), std::string(text_nesting_limit, 'a'));
}

TEST(text_format, alignment_items) {
    text_machine t;
    const text_layout s = t.packet_state();
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    const s16 bottom = s.line_bottom(), height = s.line_height();
    // The low bits choose the vertical base: 3 top, 2 middle, 1 bottom. With this font the bottom
    // is 158 and the height 56, giving 102, 130 and 158. <a4> must follow <a1>, since it is
    // expected to leave that base and alignment as they were.
    const std::pair<const char*, s16> vertical[] = {{"<a3>", (s16)(bottom - height)}, {"<a2>", (s16)(bottom - (height >> 1))},
                                                    {"<a1>", bottom}, {"<a4>", bottom}};
    for (const auto& [code, base] : vertical) {
        call<text_layout_string>(t.ctx, text_packet_state, t.text(code), 0u);
        EXPECT_EQ(s.base_y(), base) << code;
    }
    EXPECT_EQ(s.alignment(), 0x01);
    call<text_layout_string>(t.ctx, text_packet_state, t.text("<a48>"), 0u);  // 0x30: right
    // The horizontal bits are replaced and the vertical 1 from <a1> is kept.
    EXPECT_EQ(s.alignment(), 0x31);
    call<text_layout_string>(t.ctx, text_packet_state, t.text("<a64>"), 0u);  // 0x40: no change
    EXPECT_EQ(s.alignment(), 0x31);
}

TEST(text_format, newlines_and_the_reported_end) {
    text_machine t;
    t.record_glyphs();
    t.font().set_flags(font_flag::line_window);
    text_reveal_first.set(t.ctx, 0);
    text_reveal_end.set(t.ctx, 1);
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    EXPECT_EQ(call<text_layout_string_id>(t.ctx, text_packet_state, t.text_id(2, "ab\n"), 0u), 1u);  // a trailing newline
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    EXPECT_EQ(call<text_layout_string_id>(t.ctx, text_packet_state, t.text_id(2, "ab\nc"), 0u), 0u);
    t.font().set_flags(font_flag::newline_ends);
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    const u32 at = t.text("ab\nc");
    // With newline_ends the layout stops on the newline itself, at offset 2, not on the character
    // after it.
    EXPECT_EQ(call<text_layout_string>(t.ctx, text_packet_state, at, 0u), at + 2);
}

TEST(text_format, plain_texts_take_codes_as_characters) {
    text_machine t;
    t.record_glyphs();
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    EXPECT_EQ(call<text_layout_plain_id>(t.ctx, text_packet_state, t.text_id(8, "a<n0>")), 1u);
    EXPECT_EQ(t.codes(), "a<n0>");
    t.font().set_flags(font_flag::clip);
    t.font().set_box_width(30);
    call<text_layout_begin>(t.ctx, text_packet_state, text_machine::font_at, 0u);
    const u32 at = t.text("abcdef");
    // The right limit is 20 + 30 - 4 = 46. Glyphs start at 24, 31 and 38, the third ending at 44;
    // d would run from 45 to 51, so the layout stops at it.
    EXPECT_EQ(call<text_layout_plain>(t.ctx, text_packet_state, at), at + 3);
    EXPECT_EQ(call<text_layout_plain_id>(t.ctx, text_packet_state, 5000u), 1u);  // the empty text
}
}  // namespace

#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "tests/game/main/hud/loading_fixture.h"

namespace {
namespace bits = loading_text_bits;

// A text started at the fixture's text address with the given flags and no
// wait; each step() runs the frame that types one step.
struct typing : loading_machine {
    typing(const std::string& s, u16 flags, u16 step_wait = 1) {
        put(s);
        call<loading_text_start>(ctx, text, 0);
        state().set_text_flags(flags);
        state().set_step_wait(step_wait);
        state().set_wait_length(step_wait);
    }
    u32 step() {
        state().set_wait_left(0);
        call<loading_text_draw>(ctx);
        return offset(state().type_pos());
    }
};
}  // namespace

TEST(loading_text, wrap_turns_the_last_fitting_space_into_a_newline) {
    struct wrap_case {
        s16 width;
        const char* in;
        const char* out;
    } cases[] = {
        {40, "", ""},
        {40, "aaaa bbbb cccc", "aaaa bbbb\ncccc"},
        {40, "abcdefghijklmno", "abcdefghijklmno"},         // no space: the line stays too long
        {40, "aaaaaaaa\nbbbbbbbb cc", "aaaaaaaa\nbbbbbbbb\ncc"},  // a newline starts the count again
        {40, "<<aaaaaaaaaaaaaa> bbbb", "<<aaaaaaaaaaaaaa> bbbb"},  // "<<" is one "<" wide and the code stays open
        {40, "aa <d100>bbbbbbbbb", "aa\n<d100>bbbbbbbbb"},
        {2, "ab cd", "ab\ncd"},                               // the first character never wraps
        {40, "a bbbbbbbbbbbbbbbbbbbbbb", "a\nbbbbbbbbbbbbbbbbbbbbbb"},
        {12, "aa bb cc dd", "aa\nbb\ncc\ndd"},  // the new line's first character is not measured
    };
    for (const auto& c : cases) {
        loading_machine m;
        loading_text_cursor(m.ctx).set_box_width(c.width);
        m.put(c.in);
        call<text_wrap>(m.ctx, loading_machine::text);
        EXPECT_EQ(m.read(), c.out) << c.in;
    }
}

TEST(loading_text, line_navigation) {
    loading_machine m;
    const u32 t = m.put("ab\ncd\n\nef");
    struct next_case {
        u32 from, to;
    } nexts[] = {{0, 3}, {3, 6}, {6, 7}, {7, 7}, {8, 8}};
    for (const auto& c : nexts) EXPECT_EQ(call<text_line_next>(m.ctx, t + c.from), t + c.to) << c.from;
    struct prev_case {
        u32 line, start, to;
    } prevs[] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 3}, {7, 0, 6}, {2, 0, 0}, {7, 3, 6}, {6, 4, 4}};
    for (const auto& c : prevs)
        EXPECT_EQ(call<text_line_prev>(m.ctx, t + c.line, t + c.start), t + c.to) << c.line << " " << c.start;
    const u32 u = m.put("\nab\ncd", loading_machine::text + 0x100);
    EXPECT_EQ(call<text_line_prev>(m.ctx, u + 4, u), u);  // a newline at the start gives the start
    const u32 v = m.put("ab\n", loading_machine::text + 0x200);
    EXPECT_EQ(call<text_line_next>(m.ctx, v), v);  // nothing after the newline: the last line
    const u32 w = m.put("ab\nc", loading_machine::text + 0x300);
    EXPECT_EQ(call<text_line_next>(m.ctx, w), w + 3);
}

TEST(loading_text, start_sets_the_mode_from_the_game_mode_word) {
    struct start_case {
        u32 game_mode;
        u16 wait, flags;
    } cases[] = {{0, 1, bits::word_mode | bits::confirm}, {2, 7, bits::character_mode}};
    for (const auto& c : cases) {
        loading_machine m;
        game_mode_word.set(m.ctx, c.game_mode);
        const loading_text_state st = m.state();
        st.set_wait_left(9);
        st.set_frame_count(9);
        m.put("aaaa bbbb cccc");
        call<loading_text_start>(m.ctx, loading_machine::text, 3);
        EXPECT_EQ(m.read(), "aaaa bbbb\ncccc");
        for (u32 a : {st.page_start(), st.top_line(), st.fresh_start(), st.type_pos()}) EXPECT_EQ(a, loading_machine::text);
        EXPECT_EQ(st.wait_left(), 0);
        EXPECT_EQ(st.frame_count(), 0u);
        EXPECT_EQ(st.heading(), 3);
        EXPECT_EQ(st.step_wait(), c.wait);
        EXPECT_EQ(st.wait_length(), c.wait);
        EXPECT_EQ(st.text_flags(), c.flags);
        EXPECT_EQ(loading_text_cursor(m.ctx).view(), hud_machine::world_layer);
    }
}

TEST(loading_text, typing_steps) {
    struct typing_case {
        const char* text;
        u16 flags;
        std::vector<u32> ends;  // type_pos after each step
        u32 clicks;
    } cases[] = {
        // Word mode: a word and the spaces after it per step, a click per space passed.
        {"ab cd  ef", bits::word_mode, {3, 7, 9, 9}, 5},
        {"ab\ncd", bits::word_mode, {3, 5}, 0},
        // Character mode: one character and one click per step.
        {"ab", bits::character_mode, {1, 2, 2}, 2},
        {"x<<y", bits::character_mode, {1, 3, 4}, 4},
        // Neither: up to the next code that ends a step.
        {"ab<p1000>cd<c>ef", 0, {9, 14, 16}, 0},
        {"<z>ab", 0, {3, 5}, 0},
        {"", 0, {0, 0}, 0},
        {"", bits::word_mode, {0}, 0},
    };
    for (const auto& c : cases) {
        typing m(c.text, c.flags);
        std::vector<u32> ends;
        for (size_t i = 0; i < c.ends.size(); ++i) ends.push_back(m.step());
        EXPECT_EQ(ends, c.ends) << c.text;
        EXPECT_EQ(m.clicks, c.clicks) << c.text;
    }
}

TEST(loading_text, codes_set_waits_and_modes) {
    {
        typing m("<d100>x<p1000>y<d10>z", 0, 5);
        EXPECT_EQ(m.step(), 14u);  // "d" does not end the step, "p" does
        EXPECT_EQ(m.state().step_wait(), 3);
        EXPECT_EQ(m.state().wait_length(), 30);
        EXPECT_EQ(m.state().wait_left(), 30);
        EXPECT_EQ(m.step(), 21u);
        EXPECT_EQ(m.state().step_wait(), 0);  // below 34 ms is no wait at all
        EXPECT_EQ(m.state().wait_left(), 0);
    }
    struct mode_case {
        const char* text;
        u16 before, after;
    } cases[] = {
        {"<a1>", 0, bits::character_mode},    {"<a0>", bits::character_mode, 0},
        {"<b1>", 0, bits::confirm},           {"<f1><w1>", 0, bits::fade | bits::word_mode},
        {"<w0><b0>", 0x24, 0},
    };
    for (const auto& c : cases) {
        typing m(c.text, c.before);
        m.step();
        EXPECT_EQ(m.state().text_flags(), c.after) << c.text;
    }
    // A mode switched on mid-step takes effect at once: "<a1>" then one character.
    typing m("<a1>ab", 0);
    EXPECT_EQ(m.step(), 5u);
    EXPECT_EQ(m.clicks, 2u);  // the ">" and the "a"
}

TEST(loading_text, page_break_starts_an_empty_page) {
    typing m("ab<c>cd", 0);
    m.state().set_text_flags(bits::scrolled);
    EXPECT_EQ(m.step(), 5u);
    const loading_text_state st = m.state();
    for (u32 a : {st.page_start(), st.top_line(), st.fresh_start()}) EXPECT_EQ(m.offset(a), 5u);
    EXPECT_EQ(st.text_flags() & bits::scrolled, 0);
    m.chars.clear();
    st.set_wait_left(1);
    call<loading_text_draw>(m.ctx);
    EXPECT_EQ(m.drawn_text(), "");
}

TEST(loading_text, draw_waits_then_types_and_text_reaches_its_end) {
    typing m("ab cd", bits::word_mode, 2);
    const loading_text_state st = m.state();
    st.set_wait_left(2);
    call<loading_text_draw>(m.ctx);
    call<loading_text_draw>(m.ctx);
    EXPECT_EQ(st.type_pos(), loading_machine::text);  // still waiting
    EXPECT_EQ(st.wait_left(), 0);
    call<loading_text_draw>(m.ctx);
    EXPECT_EQ(m.offset(st.type_pos()), 3u);
    EXPECT_EQ(st.wait_left(), 2);
    EXPECT_EQ(st.wait_length(), 2);
    EXPECT_EQ(m.step(), 5u);
    EXPECT_EQ(m.offset(st.fresh_start()), 3u);
    m.step();
    EXPECT_EQ(m.offset(st.fresh_start()), 5u);  // one step after the text ended, its fresh part is empty
}

TEST(loading_text, colours_of_older_and_fresh_text) {
    struct colour_case {
        u16 left, length, flags;
        u32 older, fresh;
    } cases[] = {
        {4, 4, 0, 0x02204080, 0x02ffffff},             // right after a step: fresh text in the highlight
        {0, 4, 0, 0x02204080, 0x02204080},             // the wait is over
        {2, 4, 0, 0x02204080, 0x028f9fbf},
        {4, 4, bits::fade, 0x02204080, 0x02ffffff},
        {2, 4, bits::fade, 0x02102040, 0x02878f9f},    // the older text fades with the wait
        {0, 4, bits::fade, 0x02000000, 0x02000000},
        {0, 0, bits::fade, 0x02000000, 0x02000000},    // a wait of no frames: over at once, no division
        {0, 0, 0, 0x02204080, 0x02204080},
    };
    for (const auto& c : cases) {
        loading_machine m;
        m.put("ab");
        const loading_text_state st = m.state();
        st.set_top_line(loading_machine::text);
        st.set_page_start(loading_machine::text);
        st.set_fresh_start(loading_machine::text + 1);
        st.set_type_pos(loading_machine::text + 2);
        st.set_wait_left(c.left);
        st.set_wait_length(c.length);
        st.set_text_flags(c.flags);
        call<loading_text_draw>(m.ctx);
        ASSERT_EQ(m.chars.size(), 2u);
        EXPECT_EQ(m.chars[0].colour, c.older) << c.left << " " << c.length << " " << c.flags;
        EXPECT_EQ(m.chars[1].colour, c.fresh) << c.left << " " << c.length << " " << c.flags;
    }
}

TEST(loading_text, draw_range_places_lines_and_stops_below_the_box) {
    loading_machine m;
    const u32 t = m.put("ab\ncd\nef\ngh\nij");
    const text_cursor cur = loading_text_cursor(m.ctx);
    cur.set_x(loading_machine::box_x);
    cur.set_y(loading_machine::box_y);
    call<loading_text_draw_range>(m.ctx, t, t + 14, 0x02123456);
    // Lines 10 pixels apart; the box (30 high, lines 8 high) holds three.
    EXPECT_EQ(m.drawn_text(), "abcdef");
    ASSERT_EQ(m.chars.size(), 6u);
    EXPECT_EQ(m.chars[2].x, loading_machine::box_x);
    EXPECT_EQ(m.chars[2].y, loading_machine::box_y + 10);
    EXPECT_EQ(m.chars[5].y, loading_machine::box_y + 20);
    EXPECT_EQ(m.chars[0].colour, 0x02123456u);
    EXPECT_EQ(cur.y(), loading_machine::box_y + 30);
}

TEST(loading_text, draw_range_codes_by_table) {
    struct code_case {
        const char* text;
        const char* drawn;
    } cases[] = {
        {"a<<b", "a<b"},      {"a<d100>b", "ab"}, {"a<c>b", "ab"},
        {"a<e>b", "a>b"},     // a "nothing" entry: the ">" is drawn
        {"a<!>b", "a>b"},     // below '<': no entry, nothing
        {"a<~>b", "a>b"},     // above 'w': no entry, nothing
    };
    for (const auto& c : cases) {
        loading_machine m;
        // Words around the table that a character outside it would have picked.
        const u32 junk = 0x80176000;
        auto& stray = stub_at(junk, 0);
        guest_write32(m.ctx, loading_text_codes.address + 4 * (u32)('!' - '<'), junk);
        guest_write32(m.ctx, loading_text_codes.address + 4 * (u32)('~' - '<'), junk);
        const u32 t = m.put(c.text);
        call<loading_text_draw_range>(m.ctx, t, t + (u32)std::string(c.text).size(), 0);
        EXPECT_EQ(m.drawn_text(), c.drawn) << c.text;
        EXPECT_TRUE(stray.calls.empty()) << c.text;
    }
    // A table word that is none of the known entries runs the game's code there, which ends the call.
    loading_machine m;
    auto& other = stub_at(0x80176100, 0);
    m.code('e', 0x80176100);
    const u32 t = m.put("a<e>b");
    call<loading_text_draw_range>(m.ctx, t, t + 5, 0);
    EXPECT_EQ(other.calls.size(), 1u);
    EXPECT_EQ(m.drawn_text(), "a");
}

TEST(loading_text, typing_scrolls_when_the_text_reaches_the_box_bottom) {
    typing m("a\nb\nc\nd\ne\nf", 0);
    const loading_text_state st = m.state();
    st.set_type_pos(loading_machine::text + 8);  // "a b c d" typed: four lines, one below the box
    st.set_fresh_start(st.type_pos());
    st.set_wait_left(0);
    call<loading_text_draw>(m.ctx);
    EXPECT_EQ(m.drawn_text(), "abc");
    EXPECT_EQ(m.offset(st.top_line()), 2u);
    EXPECT_NE(st.text_flags() & bits::scrolled, 0);
    // Fully typed: no more scrolling.
    st.set_type_pos(loading_machine::text + 11);
    st.set_fresh_start(st.type_pos());
    st.set_top_line(loading_machine::text);
    st.set_text_flags(0);
    call<loading_text_draw>(m.ctx);
    EXPECT_EQ(m.offset(st.top_line()), 0u);
    EXPECT_EQ(st.text_flags() & bits::scrolled, 0);
}

TEST(loading_text, heading_and_separator_bar) {
    {
        loading_machine n;  // heading 0 of the table is 0; exactly 24 bytes left is no room
        n.put("");
        call<loading_text_start>(n.ctx, loading_machine::text, 0);
        n.room(24);
        const u32 q = packet_write_ptr(n.ctx);
        call<loading_text_draw>(n.ctx);
        EXPECT_TRUE(n.prints.empty());
        EXPECT_TRUE(n.walk(n.ot_entry(hud_machine::world_layer, 0)).empty());
        EXPECT_EQ(packet_write_ptr(n.ctx), q);
    }
    loading_machine m;
    m.put("");
    call<loading_text_start>(m.ctx, loading_machine::text, 2);
    loading_heading_ids.set(m.ctx, 2, 77);
    text_table.set(m.ctx, 77, 0x80177000);
    const u32 p = packet_write_ptr(m.ctx);
    call<loading_text_draw>(m.ctx);
    ASSERT_EQ(m.prints.size(), 1u);
    EXPECT_EQ(m.prints[0].a[0], loading_text_cursor.address);
    EXPECT_EQ(m.prints[0].a[1], loading_heading_format);
    EXPECT_EQ(m.prints[0].a[2], 0x02204080u);
    EXPECT_EQ(m.prints[0].a[3], 0x80177000u);
    EXPECT_EQ(m.walk(m.ot_entry(hud_machine::world_layer, 0)), std::vector<u32>{p});
    EXPECT_EQ(packet_write_ptr(m.ctx), p + 24);
    // Merged into one packet: draw mode, the emptied tag, then the semi-transparent rectangle.
    EXPECT_EQ(m.words(p), (std::vector<u32>{0xe1000200, 0, 0x62204080, 20u | (40u + 8 - 14) << 16, 20u | 2u << 16}));
}

/*
 * Drives hud_text_set and hud_text_draw on a text box in guest memory and checks the box's fields
 * and the sprite packets that come out. text_session builds the font, glyphs, code tables and box
 * settings; set() stores a zero-terminated text and starts it, and each frame() makes one draw
 * call that types further and draws what is typed so far. sprites() and drawn() then read the
 * packets of the last frame only. Flags that hud_text_set clears, such as measure_only, have to be
 * put on the box after set(), not passed to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/game/main/hud/hud_fixture.h"

namespace {
namespace L = text_code_label;
// Fixed guest addresses. The texts have 0x800 bytes before the insert list begins, and text() does
// not check this, so the strings of one session must fit in 2048 bytes with their 16 bytes of
// spacing each.
constexpr u32 font = 0x80169000, glyphs = 0x80169100, texts = 0x8016a000, inserts = 0x8016a800,
              box_at = 0x8016b000;
constexpr u32 font_slot = 6;
constexpr s16 line = 8;

// One glyph sprite unpacked from its packet. The colour is the low 24 bits of the command word,
// without the command byte; x and y are signed halves of the position word.
struct sprite {
    u32 colour;
    s16 x, y;
    u32 u, v, width, height;
};

// A box over a font of 5-pixel glyphs advancing 6 (a space 4), 7 high on an
// 8-pixel line, with the two code tables filled:
//   typing:  E end, I insert, U / L capitals on / off, C skip with number, others skip
//   drawing: C colour, N new line, P paragraph, T tab, U / L capitals, K blink, I insert
struct text_session : hud_machine {
    hud_text box{ctx, box_at};
    // Where the next string goes. The first text of a session lands exactly at texts, which
    // set_starts_the_text relies on.
    u32 next_text = texts;

    text_session() {
        const hud_font f(ctx, font);
        f.set_image_slot(font_slot);
        f.set_glyphs(glyphs);
        f.set_line_height(line);
        const texture_slot_record img = image(font_slot);
        img.set_u0(0);
        img.set_v0(100);
        img.set_palette(0x4321);
        img.set_texture_page(0xfff);
        // A glyph's u is its character code less 0x20, and the image's u0 is 0, so drawn() can
        // turn a sprite back into its character. A different u0 or u rule here would break that
        // decoding.
        for (u32 c = 0x20; c < 0x100; ++c) {
            const hud_glyph g = table_entry<hud_glyph>(ctx, glyphs, c - 0x20);
            g.set_u((u8)(c - 0x20));
            g.set_v(1);
            g.set_width(5);
            g.set_advance(c == ' ' ? 4 : 6);
            g.set_height(7);
        }
        // The tables start at the letter C, so 53 entries cover 'C' to 'w'. All are first set to a
        // known skip label, because an entry the native body does not know sends the whole box to
        // the game's own routine.
        for (u32 i = 0; i < 53; ++i) {
            text_typing_codes.set(ctx, i, L::typing_skip);
            text_drawing_codes.set(ctx, i, L::drawing_skip);
        }
        const std::pair<char, u32> typing[] = {{'E', L::typing_end},         {'I', L::typing_insert},
                                               {'U', L::typing_capitals_on}, {'L', L::typing_capitals_off},
                                               {'C', L::typing_skip_number}};
        // The index is the letter less 'C'; a letter before 'C' would wrap to a huge unsigned
        // index.
        for (auto [c, l] : typing) text_typing_codes.set(ctx, (u32)(c - 'C'), l);
        const std::pair<char, u32> drawing[] = {{'C', L::drawing_colour},      {'N', L::drawing_newline},
                                                {'P', L::drawing_paragraph},   {'T', L::drawing_tab},
                                                {'U', L::drawing_capitals_on}, {'L', L::drawing_capitals_off},
                                                {'K', L::drawing_blink},       {'I', L::drawing_insert}};
        for (auto [c, l] : drawing) text_drawing_codes.set(ctx, (u32)(c - 'C'), l);
        // Entry c is the grey with level c in all three channels, so colour 7 shows up as
        // 0x070707.
        for (u32 c = 0; c < 64; ++c) reticle_colours.set(ctx, c, 0x00010101 * c);
        guest_write32(ctx, hud_default_colour, 0x00405060);
        box.set_font(font);
        box.set_text_x(10);
        box.set_text_y(20);
        box.set_box_width(200);
        box.set_box_height(40);
        box.set_type_delay(0);
        box.set_insert_list(inserts);
    }
    u32 text(const std::string& s) {
        const u32 at = next_text;
        // The loop runs one past the string's size to write the terminating zero.
        for (u32 i = 0; i <= s.size(); ++i) guest_write8(ctx, at + i, i < s.size() ? (u8)s[i] : 0);
        next_text += (u32)s.size() + 16;
        return at;
    }
    // The flags go in before the call, since hud_text_set both uses them (start_at_bottom sets the
    // scroll) and clears some of them.
    void set(const std::string& s, u16 flags = 0) {
        box.set_text_flags(flags);
        call<hud_text_set>(ctx, box, text(s));
    }
    void frame() {
        // Each frame draws into a fresh entry, as the display does.
        guest_write32(ctx, ot_entry(hud_layer), 0x00ffffff);
        call<hud_text_draw>(ctx, ot_entry(hud_layer), box);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    std::vector<sprite> sprites() const {
        std::vector<sprite> out;
        for (u32 p : hud_packets()) {
            const gpu_mode_sprite_packet s(ctx, p);
            // The tag's top byte is the packet's length in words without the tag: 5 for a glyph
            // (mode, command, position, texcoord, size) and 4 for the background box.
            if (s.tag() >> 24 != 5) continue;  // the box
            out.push_back({s.command() & 0xffffff, (s16)s.position(), (s16)(s.position() >> 16), s.texcoord() & 0xff,
                           (s.texcoord() >> 8) & 0xff, s.size() & 0xffff, s.size() >> 16});
        }
        return out;
    }
    // Spaces appear in the result as well, since they are drawn as sprites like other glyphs.
    std::string drawn() const {  // the characters drawn, from their glyphs' u
        std::string out;
        for (const auto& s : sprites()) out += (char)(s.u + 0x20);
        return out;
    }
};
}  // namespace

// The fields are filled with leftovers of an earlier text first, to show that starting a text
// resets them. Of the flags, inserted and measure_only are cleared while start_at_bottom and 0x10
// stay. The scroll starts at 40 - 8 = 32, which puts the first line at the bottom of the box.
TEST(text_box, set_starts_the_text) {
    text_session t;
    t.box.set_typed(9);
    t.box.set_type_state(1);
    t.box.set_insert_next(3);
    t.box.set_blink(1);
    t.set("abc", hud_text_bits::start_at_bottom | hud_text_bits::inserted | hud_text_bits::measure_only | 0x10);
    EXPECT_EQ(t.box.text_start(), texts);
    EXPECT_EQ(t.box.text_current(), texts);
    EXPECT_EQ(t.box.typed(), 0);
    EXPECT_EQ(t.box.type_state(), 0);
    EXPECT_EQ(t.box.scroll(), 40 - line);
    EXPECT_EQ(t.box.scroll_target(), 40 - line);
    EXPECT_EQ(t.box.blink(), 0u);
    EXPECT_EQ(t.box.insert_next(), 0);
    EXPECT_EQ(t.box.text_flags(), hud_text_bits::start_at_bottom | 0x10);
    EXPECT_EQ(t.box.text_colour(), 0x00405060u);
}

// Delays 0 and 1 both type one character a frame. A delay of 3 types one every third frame, so 8
// frames still give 2 and the ninth gives the third. A negative delay is a count per frame: -4
// gives 12 after 3 frames, and after 8 frames stops at the text's 26 rather than 32.
TEST(text_box, typing_speeds) {
    struct speed_case {
        s16 delay;
        int frames;
        s16 typed;
    } cases[] = {{0, 6, 6}, {1, 6, 6}, {3, 6, 2}, {3, 8, 2}, {3, 9, 3}, {-4, 3, 12}, {-4, 8, 26}};
    for (const auto& c : cases) {
        text_session t;
        t.box.set_type_delay(c.delay);
        t.set("abcdefghijklmnopqrstuvwxyz");
        t.frames(c.frames);
        EXPECT_EQ(t.box.typed(), c.typed) << c.delay << " x " << c.frames;
        EXPECT_EQ(t.box.type_state(), c.typed == 26 ? 1 : 0);
    }
}

// Typed counts line feeds too. Frame 2 takes the feed and "b" together (1 to 3), and frame 4 takes
// the last feed although no character follows it (4 to 5).
TEST(text_box, a_line_feed_goes_with_the_next_character) {
    text_session t;
    t.set("a\nbc\n");
    std::vector<s16> typed;
    for (int i = 0; i < 5; ++i) {
        t.frame();
        typed.push_back(t.box.typed());
    }
    EXPECT_EQ(typed, (std::vector<s16>{1, 3, 4, 5, 5}));
    EXPECT_EQ(t.box.type_state(), 1);
}

// The white of the newest character is dropped only by the frame that finds no more text, one
// frame after the last character was typed.
TEST(text_box, newest_character_is_white_until_the_text_is_finished) {
    text_session t;
    t.set("#C07ab");
    t.frame();
    ASSERT_EQ(t.drawn(), "a");
    EXPECT_EQ(t.sprites()[0].colour, 0xffffffu);
    t.frame();
    EXPECT_EQ(t.drawn(), "ab");
    EXPECT_EQ(t.sprites()[0].colour, 0x070707u);
    EXPECT_EQ(t.sprites()[1].colour, 0xffffffu);
    t.frame();  // finished
    EXPECT_EQ(t.box.type_state(), 1);
    EXPECT_EQ(t.sprites()[1].colour, 0x070707u);
}

TEST(text_box, lock_word_stops_typing_and_scrolling_not_drawing) {
    text_session t;
    t.set("abcd");
    t.frames(2);
    t.box.set_scroll_target(-10);
    game_flow(t.ctx).set_world_mode(1);
    t.frames(3);
    EXPECT_EQ(t.box.typed(), 2);
    EXPECT_EQ(t.box.scroll(), 0);
    EXPECT_EQ(t.drawn(), "ab");
}

// Each frame covers half of the remaining distance, rounded away from zero: from 0 to -10 the
// steps are 5, 3, 1 and 1. Rounding toward zero would leave the scroll one pixel short for good,
// as the target -1 shows.
TEST(text_box, scroll_eases_in_halves) {
    struct ease_case {
        s16 target;
        std::vector<s16> steps;
    } cases[] = {{-10, {-5, -8, -9, -10, -10}}, {10, {5, 8, 9, 10, 10}}, {-1, {-1, -1, -1, -1, -1}}};
    for (const auto& c : cases) {
        text_session t;
        t.set("ab");
        t.frames(3);
        t.box.set_scroll_target(c.target);
        std::vector<s16> seen;
        for (int i = 0; i < 5; ++i) {
            t.frame();
            seen.push_back(t.box.scroll());
        }
        EXPECT_EQ(seen, c.steps) << c.target;
    }
}

TEST(text_box, lines_added_at_the_bottom_scroll_the_text_up) {
    text_session t;
    t.box.set_box_height(2 * line);
    t.set("aa#Nbb#Ncc#Ndd", hud_text_bits::start_at_bottom);
    // The box is 16 pixels high, so the scroll starts at 16 - 8 = 8.
    EXPECT_EQ(t.box.scroll(), line);
    t.frames(30);
    // Four lines of 9 pixels in a 16-pixel box: the last one ends at its bottom.
    EXPECT_EQ(t.box.type_state(), 1);
    EXPECT_EQ(t.box.scroll_target(), t.box.scroll());
    const auto s = t.sprites();
    ASSERT_FALSE(s.empty());
    EXPECT_LE(t.box.text_bottom(), 20 + 2 * line + line);
    EXPECT_EQ(t.drawn().substr(t.drawn().size() - 2), "dd");
    // Lines that went above the box's top were dropped from the text.
    EXPECT_NE(t.box.text_current(), t.box.text_start());
    EXPECT_NE(t.drawn().substr(0, 2), "aa");
}

TEST(text_box, inserted_texts_are_typed_and_drawn_in_place) {
    text_session t;
    guest_write32(t.ctx, inserts, t.text("XY"));
    guest_write32(t.ctx, inserts + 4, t.text("Z"));
    t.set("ab#Icd#Ie");
    std::vector<std::string> seen;
    for (int i = 0; i < 9; ++i) {
        t.frame();
        seen.push_back(t.drawn());
    }
    const std::vector<std::string> want = {"a", "ab", "abX", "abXY", "abXYc", "abXYcd", "abXYcdZ", "abXYcdZe",
                                           "abXYcdZe"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(t.box.type_state(), 1);
    EXPECT_EQ(t.box.insert_next(), 2);
    EXPECT_FALSE(t.box.text_flags() & hud_text_bits::inserted);
}

TEST(text_box, end_code_ends_the_step_and_idles_the_box) {
    text_session t;
    t.set("ab#Ecd");
    t.frames(2);
    EXPECT_EQ(t.drawn(), "ab");
    t.frame();  // the step reaches the code: the box goes idle, nothing more
    // A text start of 0 marks the box idle: later frames type nothing and leave the packet write
    // pointer where it is, while typed keeps its last value.
    EXPECT_EQ(t.box.text_start(), 0u);
    EXPECT_TRUE(t.hud_packets().empty());
    const u32 p = packet_write_ptr(t.ctx);
    t.frames(3);
    EXPECT_EQ(packet_write_ptr(t.ctx), p);
    EXPECT_EQ(t.box.typed(), 2);
}

TEST(text_box, word_wrap_tabs_paragraphs_and_glyph_geometry) {
    text_session t;
    t.box.set_box_width(39);
    // "aaa " ends at x 10 + 22; "bbb" (18) would end at 50, past 49: a new line.
    t.set("aaa bbb#Pc#Td\xf0g", 0);
    const hud_glyph low = table_entry<hud_glyph>(t.ctx, glyphs, 'g' - 0x20);
    // As a signed byte 0xf6 is -10: the size is drawn as 10, and the glyph's bottom lies 3 pixels
    // below the line's.
    low.set_height(0xf6);  // 10 pixels, reaching below the line
    t.frames(20);
    const auto s = t.sprites();
    ASSERT_EQ(t.drawn(), std::string("aaa bbbcd\xf0g"));
    EXPECT_EQ(s[0].x, 10);
    EXPECT_EQ(s[0].y, 20 + 0 + line - 7);
    EXPECT_EQ(s[3].x, 28);  // the space is drawn too
    EXPECT_EQ(s[4].x, 10);
    // A wrapped line moves down by the line height plus one, 9 pixels, whereas #P below adds
    // exactly two line heights, 16.
    EXPECT_EQ(s[4].y, 20 + (line + 1) + line - 7);
    EXPECT_EQ(s[7].x, 10);  // paragraph: two lines down
    EXPECT_EQ(s[7].y, 20 + (line + 1) + 2 * line + line - 7);
    EXPECT_EQ(s[8].x, 24);  // tab from 16 to the next multiple of 8
    EXPECT_EQ(s[10].height, 10u);
    EXPECT_EQ(s[10].y, 20 + (line + 1) + 2 * line + line + 3 - 10);
    EXPECT_EQ(s[0].u, 'a' - 0x20u);
    EXPECT_EQ(s[0].v, 101u);
    EXPECT_EQ(s[0].width, 5u);
    const gpu_mode_sprite_packet first(t.ctx, t.hud_packets()[0]);
    // The slot's page is 0xfff, so this also shows that only the bits in 0x19f reach the draw mode
    // word.
    EXPECT_EQ(first.draw_mode(), 0xe1000220 | (0xfff & 0x19f));
    EXPECT_EQ(first.command() >> 24, 0x66u);
    EXPECT_EQ(first.texcoord() >> 16, 0x4321u);
    EXPECT_EQ(t.box.text_bottom(), 20 + (line + 1) + 2 * line + line);
}

TEST(text_box, capitals_and_blinking) {
    text_session t;
    t.set("#Uab#Lc #Kxy z");
    t.frames(4);
    EXPECT_EQ(t.drawn(), "ABc ");
    t.frame();  // "x" typed, its word not yet: no blinking yet
    EXPECT_EQ(t.drawn(), "ABc x");
    t.frame();  // "xy" typed up to the space after it: blinking, and this is an off frame
    EXPECT_EQ(t.drawn(), "ABc ");
    // Twenty more draws do not bring the word back: the blink phase follows the session frame
    // count, which stays put until the test sets it to 2.
    t.frames(20);
    EXPECT_EQ(t.drawn(), "ABc ");
    game_progress(t.ctx).set_session_frames(2);
    t.frame();
    EXPECT_EQ(t.drawn(), "ABc xy z");
}

// The box heads the chain so that it is drawn before the glyphs and lies behind them. Its packet
// takes 20 bytes and the one glyph 24.
TEST(text_box, background_box_goes_first_in_the_chain) {
    text_session t;
    t.box.set_box_colour(0x00102030);
    t.set("ab", hud_text_bits::box);
    const u32 p = packet_write_ptr(t.ctx);
    t.frame();
    const auto chain = t.hud_packets();
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], p);
    EXPECT_EQ(t.words(p), (std::vector<u32>{0xe1000240, 0x62102030, 10u, 200u | 40u << 16}));
    EXPECT_EQ(packet_write_ptr(t.ctx), p + 20 + 24);
}

TEST(text_box, glyph_block_stops_filling_when_full) {
    text_session t;
    // A delay of -400 types all 200 characters in one frame, so typing finishes even though not
    // all glyphs fit. The word written just past the block must survive, and the 20 bytes taken
    // off the sprite count are the background box's packet.
    t.box.set_type_delay(-400);
    t.set(std::string(200, 'a'), hud_text_bits::box);
    const u32 p = packet_write_ptr(t.ctx);
    guest_write32(t.ctx, p + hud_glyph_block_bytes, 0x5a5a5a5a);
    t.frame();
    EXPECT_EQ(t.box.type_state(), 1);
    EXPECT_EQ(t.sprites().size(), (hud_glyph_block_bytes - 20) / 24);
    EXPECT_LE(packet_write_ptr(t.ctx), p + hud_glyph_block_bytes);
    EXPECT_EQ(guest_read32(t.ctx, p + hud_glyph_block_bytes), 0x5a5a5a5au);
}

TEST(text_box, without_room_the_text_types_but_is_not_drawn) {
    text_session t;
    t.set("abc");
    // The free room must be more than a whole glyph block: exactly the block's size draws nothing,
    // one byte more draws. Typing goes on meanwhile, so the third frame shows all of "abc" at
    // once.
    t.room(hud_glyph_block_bytes);
    t.frames(2);
    EXPECT_EQ(t.box.typed(), 2);
    EXPECT_TRUE(t.hud_packets().empty());
    t.room(hud_glyph_block_bytes + 1);
    t.frame();
    EXPECT_EQ(t.drawn(), "abc");
}

TEST(text_box, measure_only_lays_out_the_whole_text_and_draws_nothing) {
    text_session t;
    t.set("aa#Nbb#Ncc");
    // Set after the text is started, because hud_text_set clears this flag. The bottom comes from
    // all three lines, 20 + 18 + 8 = 46, though nothing has been typed.
    t.box.set_text_flags(hud_text_bits::measure_only);
    const u32 p = packet_write_ptr(t.ctx);
    t.frame();
    EXPECT_EQ(t.box.text_bottom(), 20 + 2 * (line + 1) + line);
    EXPECT_EQ(t.box.typed(), 0);
    EXPECT_EQ(packet_write_ptr(t.ctx), p);
    EXPECT_TRUE(t.hud_packets().empty());
}

// State 1 means paused while the counter is above 0 and finished when it is 0. The frame that
// counts down to 0 returns the state to 0 without typing, so "b" comes one frame later; the last
// of the five frames finishes the text.
TEST(text_box, a_pause_counts_down_then_typing_resumes) {
    text_session t;
    t.set("abcd");
    t.frame();
    t.box.set_type_state(1);
    t.box.set_type_counter(2);
    game_flow(t.ctx).set_world_mode(1);  // held while the game is locked
    t.frames(3);
    EXPECT_EQ(t.box.type_counter(), 2);
    game_flow(t.ctx).set_world_mode(0);
    t.frames(2);
    EXPECT_EQ(t.box.type_state(), 0);
    EXPECT_EQ(t.box.typed(), 1);
    t.frames(5);
    EXPECT_EQ(t.box.typed(), 4);
    EXPECT_EQ(t.box.type_state(), 1);
    EXPECT_EQ(t.box.type_counter(), 0);  // finished: stays there
    t.frames(3);
    EXPECT_EQ(t.box.type_counter(), 0);
}

// A code table that names a place this body does not know as a case hands the
// whole box to the game's own routine, with the box's arguments.
TEST(text_box, unknown_code_table_entries_run_the_games_own_routine) {
    text_session t;
    t.set("abc");
    const u32 routine[] = {
        0x3c08801f,  // lui t0, 0x801f
        0xad050000,  // sw a1, 0(t0)
        0x03e00008,  // jr ra
        0x00000000,  // nop
    };
    // Placed at the routine's guest address. It stores a1, the box argument, at 0x801f0000, so
    // that word tells whether the guest code ran.
    for (u32 i = 0; i < 4; ++i) guest_write32(t.ctx, hud_text_draw::address + 4 * i, routine[i]);
    t.frame();
    EXPECT_EQ(guest_read32(t.ctx, 0x801f0000), 0u) << "known tables: the native body draws";
    EXPECT_EQ(t.box.typed(), 1);

    // "abc" contains no #Z, so the entry matters merely by being in the table: the native body
    // gives way before it types anything.
    text_drawing_codes.set(t.ctx, 'Z' - 'C', hud_text_draw::address + 0x400);
    t.frame();
    EXPECT_EQ(guest_read32(t.ctx, 0x801f0000), box_at) << "the game's routine ran with the box";
    EXPECT_EQ(t.box.typed(), 1) << "and the native body did nothing";
}

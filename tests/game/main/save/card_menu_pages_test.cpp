/*
 * Drives the menu's page drawing and input routines in an emulated machine and compares the texts,
 * legends, sounds and state changes they produce. A shared fixture fills the page tables, which
 * lead from the page number to a routine, and puts recorders in place of the drawing and sound
 * calls. A test sets the page and the list or slot state, runs one draw or input pass, and then
 * reads the recorders and the menu record. The last test leaves the fixture out in order to run
 * the real centred text routine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/library/vblank.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/records/text_cursor.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 menu_at = 0x80180000, view = 0x80181000;
// Dim marks a choice that could be picked but is not the current one; dimmer marks one that cannot
// be picked, such as a slot without its presence bit or an entry that is not selectable.
constexpr u32 white = 0xffffff, dim = 0x2208020, dimmer = 0x2204020;
constexpr u32 lit_at_0 = 0x0230bf40;  // the highlight where the sine is 0

// One recorded drawing call. The defaulted comparison lets whole vectors be checked at once, so
// the order of drawing counts too.
struct text_call {
    u32 colour, id, row;
    bool operator==(const text_call&) const = default;
};

// An open menu record with the executable's page tables, and stand-ins for
// the text drawing, the fonts and the sounds.
struct page_machine : game_machine {
    // The base class is built first, so ctx is ready when this record is bound to it.
    menu_record m{ctx, menu_at};
    std::vector<text_call> texts;  // text_draw_centered, and strings as id 0
    guest_stub* font;
    guest_stub* sounds;
    page_machine() {
        menu_active.set(ctx, menu_at);
        main_view.set(ctx, view);
        // Drawing and input are dispatched through these guest tables, so without the copy no page
        // routine would be reached.
        for (u32 p = 0; p < menu_page_count; ++p) {
            menu_page_draw_table.set(ctx, p, menu_page_handler::draw[p]);
            menu_page_input_table.set(ctx, p, menu_page_handler::input[p]);
        }
        // The recorders capture this, so the fixture must stay where it was built: a copy's stubs
        // would still append to the first object's texts.
        stub_at<text_draw_centered>([this](guest_context& c) { texts.push_back({c.a0(), c.a1(), c.a2()}); });
        stub_at<string_draw_centered>([this](guest_context& c) { texts.push_back({c.a0(), 0, c.a2()}); });
        font = &stub_at<font_text_draw_id>();
        sounds = &stub_at<sound_play>();
        // Both slots start with every entry empty and unnumbered, so a test sets only the entries
        // it is about.
        for (u32 slot = 0; slot < 2; ++slot)
            for (u32 i = 0; i < save_list::entry_count; ++i) {
                save_list_entry e = save_lists(ctx, slot).entry(i);
                e.set_label(save_label::empty);
                e.set_number(-1);
            }
    }
    // Runs one input pass. Both words are overwritten each time, so a direction kept down is given
    // as held with pressed 0, and a new press of it as both. Here 0x4 is up, 0x8 down, 0x20 accept
    // and 0x10 back. The load argument is the mode passed to the input routine, separate from the
    // load_mode bit in the menu record.
    void press(u16 held, u16 pressed, bool load = false) {
        input_held_bits.set(ctx, held);
        input_pressed_bits.set(ctx, pressed);
        call<menu_page_input>(ctx, load ? 1 : 0);
    }
    std::vector<u32> font_ids() const {
        std::vector<u32> out;
        for (const auto& c : font->calls) out.push_back(c.a[1]);
        return out;
    }
};
}  // namespace

TEST(card_menu_pages, highlight_pulses_with_the_vertical_blank) {
    struct case_ {
        s32 vblank;
        s16 sine;
        u32 word;
    };
    // The low six bits of the tick choose the angle, 64 table steps per tick: tick 80 gives 80 &
    // 63 = 16 and entry 1024, the sine's peak. At the trough, tick 48, the highlight equals the
    // dim colour.
    const case_ cases[] = {{0, 0, lit_at_0}, {64 + 16, 4096, 0x0240ff60}, {48, -4096, 0x02208020}};
    for (const case_& c : cases) {
        page_machine p;
        frame_tick_count.set(p.ctx, c.vblank);
        // The sine is the low half of the table word; the filler in the high half shows that it
        // must be masked off.
        sine_cosine_table.set(p.ctx, 64 * ((u32)c.vblank & 63), (u32)(u16)c.sine | 0x12340000);
        p.m.set_page(4);
        p.m.set_bits(menu_bits::answer_yes);
        call<menu_page_draw>(p.ctx);
        // With the answer yes, text 390 at row 128 takes the pulsing colour and 391 below it stays
        // dim.
        const std::vector<text_call> want = {{white, 345, 20}, {white, 393, 118}, {c.word, 390, 128}, {dim, 391, 138}};
        EXPECT_EQ(p.texts, want) << c.vblank;
        EXPECT_EQ(p.font_ids(), (std::vector<u32>{347, 362, 835}));
        EXPECT_EQ(p.font->calls[1].a[0], legend_layouts[1]);
        EXPECT_EQ(p.font->calls[1].a[3], view);
    }
}

// What each page draws (the slot name at row 20 only on pages 2 to 15).
TEST(card_menu_pages, pages_draw_their_texts) {
    struct case_ {
        u32 page, presence;
        std::vector<text_call> texts;
        std::vector<u32> fonts;
    };
    // Presence holds one bit per slot: 1 lights text 345, 2 lights 346, and with 3 the port, here
    // 1, decides. Legend 362 needs something to choose and 835 more than one choice, so presence 0
    // leaves only 347. The name at row 20 is 346 because the port is 1.
    const case_ cases[] = {
        {0, 0, {{white, 371, 128}}, {}},
        {1, 0, {{white, 372, 128}}, {347}},
        {1, 1, {{white, 382, 118}, {lit_at_0, 345, 128}, {dimmer, 346, 138}}, {347, 362}},
        {1, 2, {{white, 382, 118}, {dimmer, 345, 128}, {lit_at_0, 346, 138}}, {347, 362}},
        {1, 3, {{white, 382, 118}, {dim, 345, 128}, {lit_at_0, 346, 138}}, {347, 362, 835}},
        {6, 0, {{white, 346, 20}, {white, 387, 128}}, {}},
        {7, 0, {{white, 346, 20}}, {376}},
        {9, 0, {{white, 346, 20}}, {381, 347}},
        {13, 0, {{white, 346, 20}, {white, 388, 128}}, {347}},
        {15, 0, {{white, 346, 20}, {white, 386, 128}}, {347}},
        {16, 0, {}, {}},
        {17, 0, {}, {}},
    };
    for (const case_& c : cases) {
        page_machine p;
        menu_port.set(p.ctx, 1);
        p.m.set_page(c.page);
        p.m.set_presence(c.presence);
        call<menu_page_draw>(p.ctx);
        EXPECT_EQ(p.texts, c.texts) << c.page << " " << c.presence;
        EXPECT_EQ(p.font_ids(), c.fonts) << c.page << " " << c.presence;
    }
}

// Pages run from 0 to 16: the input of page 17 does nothing, not even with a routine's address
// in the word after the table.
TEST(card_menu_pages, page_17_takes_no_input) {
    page_machine p;
    auto& beyond = stub_at(0x800a0200u);
    // Index 17 would read exactly this word, so a missing range check would call the recorder.
    guest_write32(p.ctx, menu_page_input_table.address + 4 * menu_page_count, 0x800a0200u);
    p.m.set_page(17);
    p.press(0xffff, 0xffff);
    EXPECT_TRUE(beyond.calls.empty());
    EXPECT_EQ(p.m.page(), 17);
}

TEST(card_menu_pages, list_draws_titles_labels_and_legends) {
    page_machine p;
    save_list l = save_lists(p.ctx, 0);
    l.entry(2).set_label(save_label::saved_game);
    l.entry(2).set_number(4);
    l.entry(2).set_selectable(1);
    l.entry(5).set_label(save_label::other_data);
    l.set_cursor(2);
    p.m.set_page(2);
    call<menu_page_draw>(p.ctx);
    // The slot name, the heading and fifteen entries make 17 texts. Entry i is texts[2 + i] at row
    // 53 + 10 * i, so entry 5 is texts[7] at row 103.
    ASSERT_EQ(p.texts.size(), 17u);
    EXPECT_EQ(p.texts[1], (text_call{white, 373, 40}));
    EXPECT_EQ(p.texts[2], (text_call{dimmer, 377, 53}));
    EXPECT_EQ(p.texts[4], (text_call{lit_at_0, 0, 73}));  // the title, a string
    EXPECT_EQ(p.texts[7], (text_call{dimmer, 378, 103}));
    EXPECT_EQ(p.texts[16], (text_call{dimmer, 377, 193}));
    EXPECT_EQ(p.font_ids(), (std::vector<u32>{347, 362}));  // one entry to choose
    // Load mode with no readable save: the no-saves heading, everything dimmer.
    p.texts.clear();
    // The recorder keeps adding calls, so the first drawing's legends must go before the second is
    // checked.
    p.font->calls.clear();
    p.m.set_bits(menu_bits::load_mode);
    // Entry 2 is still selectable and under the cursor; the load mode and this flag alone take
    // away its highlight and legend 362.
    p.m.set_slot_flags(0, slot_bits::no_saves);
    call<menu_page_draw>(p.ctx);
    EXPECT_EQ(p.texts[1], (text_call{white, 380, 40}));
    EXPECT_EQ(p.texts[4], (text_call{dimmer, 0, 73}));
    EXPECT_EQ(p.font_ids(), (std::vector<u32>{347}));
}

// The cursor skips what cannot be chosen and wraps; a held direction moves
// once, the counter resting at 6.
TEST(card_menu_pages, list_cursor_moves_wraps_and_repeats) {
    page_machine p;
    p.m.set_page(2);
    save_list l = save_lists(p.ctx, 0);
    // Only 0, 3 and 14 can be chosen, so each move has to step over the entries between them.
    for (u32 i : {0u, 3u, 14u}) l.entry(i).set_selectable(1);
    l.set_cursor(0);
    // The move takes the counter from 6 to 7; each held frame after it must leave 6 and the cursor
    // unmoved.
    menu_repeat_counter.set(p.ctx, 6);
    p.press(0x4, 0x4);  // up from the first entry: to the last
    EXPECT_EQ(l.cursor(), 14);
    EXPECT_EQ(menu_repeat_counter(p.ctx), 7);
    EXPECT_EQ(p.sounds->calls.back().a[0], cursor_sound);
    for (int frame = 0; frame < 5; ++frame) {
        p.press(0x4, 0);
        EXPECT_EQ(l.cursor(), 14);
        EXPECT_EQ(menu_repeat_counter(p.ctx), 6);
    }
    p.press(0x8, 0x8);  // down from the last: the first
    EXPECT_EQ(l.cursor(), 0);
    p.press(0x8, 0x8);
    EXPECT_EQ(l.cursor(), 3);
    p.press(0x4, 0x4);
    EXPECT_EQ(l.cursor(), 0);
    // A list with nothing to choose leaves the cursor after one round.
    for (u32 i : {0u, 3u, 14u}) l.entry(i).set_selectable(0);
    p.press(0x8, 0x8);
    EXPECT_EQ(l.cursor(), 0);
    // Accept on a selectable entry asks the question with the answer no.
    l.entry(0).set_selectable(1);
    // Set beforehand so that the reset to no can be seen.
    p.m.set_bits(menu_bits::answer_yes);
    p.press(0, 0x20);
    EXPECT_EQ(p.m.page(), 4u);
    EXPECT_FALSE(p.m.has(menu_bits::answer_yes));
    EXPECT_EQ(p.sounds->calls.back().a[0], select_sound);
    // Back restarts the menu.
    p.m.set_page(2);
    p.press(0, 0x10);
    EXPECT_EQ(p.m.state(), menu_state::restart);
}

// The save question: yes on an empty entry creates, on a used one asks again.
TEST(card_menu_pages, yes_no_pages_answer_in_their_mode_only) {
    struct case_ {
        u32 page;
        bool load;
        u32 label;
        u16 pressed;
        u32 page_after;
        u16 state_after;
        u32 result_after;
    };
    // Page 3 answers only in load mode, and pages 4, 5 and 10 only in save mode. The last four
    // rows swap the mode, so accept must leave page, state and result as they were.
    const case_ cases[] = {
        {4, false, save_label::empty, 0x20, 7, menu_state::create, menu_result::save},
        {4, false, save_label::other_data, 0x20, 5, menu_state::scan, 0},
        {4, false, save_label::saved_game, 0x20, 5, menu_state::scan, 0},
        {5, false, save_label::saved_game, 0x20, 7, menu_state::write, menu_result::save},
        {5, false, save_label::saved_game, 0x10, 4, menu_state::scan, 0},
        {3, true, save_label::saved_game, 0x20, 6, menu_state::scan, menu_result::load},
        {10, false, save_label::empty, 0x20, 11, menu_state::format, menu_result::format},
        {3, false, save_label::saved_game, 0x20, 3, menu_state::scan, 0},
        {4, true, save_label::empty, 0x20, 4, menu_state::scan, 0},
        {5, true, save_label::saved_game, 0x20, 5, menu_state::scan, 0},
        {10, true, save_label::empty, 0x20, 10, menu_state::scan, 0},
    };
    for (const case_& c : cases) {
        page_machine p;
        p.m.set_page(c.page);
        p.m.set_state(menu_state::scan);
        p.m.set_bits(menu_bits::answer_yes);
        // The label has to come from the entry under the cursor: entry 0 is empty, so reading it
        // for the other_data row would lead to page 7 instead of 5.
        save_lists(p.ctx, 0).set_cursor(3);
        save_lists(p.ctx, 0).entry(3).set_label(c.label);
        p.press(0, c.pressed, c.load);
        EXPECT_EQ(p.m.page(), c.page_after) << c.page << " " << c.load << " " << c.label;
        EXPECT_EQ(p.m.state(), c.state_after) << c.page << " " << c.load << " " << c.label;
        EXPECT_EQ(menu_result_flags(p.ctx), c.result_after) << c.page << " " << c.load << " " << c.label;
    }
    // Up or down toggles the answer.
    page_machine p;
    p.m.set_page(4);
    // The answer starts as no, which is drawn on the lower row, so down has to wrap round to yes.
    p.press(0x8, 0x8);
    EXPECT_TRUE(p.m.has(menu_bits::answer_yes));
    p.press(0x4, 0x4);
    EXPECT_FALSE(p.m.has(menu_bits::answer_yes));
}

TEST(card_menu_pages, slot_page_chooses_and_leaves) {
    page_machine p;
    // The stub changes nothing, so the menu stays on page 1 for the presses that follow.
    auto& choose = stub_at<menu_port_choose>();
    p.m.set_page(1);
    p.m.set_presence(3);
    menu_port.set(p.ctx, 0);
    p.press(0x8, 0x8);
    EXPECT_EQ(menu_port(p.ctx), 1);
    EXPECT_EQ(menu_port_cursor(p.ctx), 1);
    p.press(0, 0x20);
    ASSERT_EQ(choose.calls.size(), 1u);
    EXPECT_EQ(choose.calls[0].a[0], 1u);
    // The port is still 1, but only slot 0 is present now, so accept must pass 0.
    p.m.set_presence(1);
    p.press(0, 0x20);
    EXPECT_EQ(choose.calls.back().a[0], 0u);
    p.m.set_presence(0);
    p.press(0, 0x20);
    // With no slot present the cursor becomes -1 and choose is not called a third time.
    EXPECT_EQ(menu_port_cursor(p.ctx), -1);
    EXPECT_EQ(choose.calls.size(), 2u);
    p.press(0, 0x10);
    EXPECT_EQ(p.m.state(), menu_state::close);
    EXPECT_EQ(menu_result_flags(p.ctx), menu_result::left);
}

// Centred text: the measured width centres it; the expanded text is copied
// from the packet buffer into the menu's 64-byte buffer and drawn with its
// shadow in the world view.
TEST(card_menu_pages, centred_text_is_measured_copied_and_drawn) {
    // A plain machine, because the page fixture replaces the very routine under test.
    game_machine m;
    main_view.set(m.ctx, view);
    text_table.set(m.ctx, 390, 0x80182000);
    debug_font(m.ctx, menu_font).set_glyphs(0x80183000);
    packet_write_ptr.set(m.ctx, 0x80184000);
    // The measuring stub only returns a width, so the expanded text is put at the packet pointer
    // by hand. Its 80 characters are more than the menu buffer holds: 63 and the terminator must
    // arrive.
    poke_string(0x80184000, std::string(80, 'Y').c_str());
    auto& measure = stub_at<text_format_measure>(101);
    std::vector<u32> block;
    auto& draw = stub_at<text_draw_shadowed>([&](guest_context& c) {
        // The words are read during the call, while the block at a0 is sure to hold what the
        // caller passed.
        for (u32 k = 0; k < 5; ++k) block.push_back(guest_read32(c, c.a0() + 4 * k));
    });
    call<text_draw_centered>(m.ctx, 0x123456, 390, 138);
    ASSERT_EQ(measure.calls.size(), 1u);
    EXPECT_EQ(measure.calls[0].a[0], 0x80182000u);
    EXPECT_EQ(measure.calls[0].a[1], 0x80183000u);
    ASSERT_EQ(draw.calls.size(), 1u);
    EXPECT_EQ(draw.calls[0].a[1], menu_text_buffer);
    EXPECT_EQ(peek_string(menu_text_buffer), std::string(63, 'Y'));
    // The third word packs the row above x, where x is 256 - 101 / 2 = 206; halving 512 - 101
    // instead would give 205.
    EXPECT_EQ(block, (std::vector<u32>{menu_font, 0x123456, 138u << 16 | 206u, 1, view}));
}

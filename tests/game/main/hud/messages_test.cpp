/*
 * Drives the HUD message element through stubbed text-library calls and checks its list state and
 * drawing. Pushed messages, prompts and hints all change one message list in guest memory;
 * hud_messages_draw advances that list by one frame and draws from it. A session opens the
 * element, and each frame then adds its text draws to a recorded vector, while box packets are
 * read back from the ordering table. Tests set state, run an exact number of frames and compare
 * timers, heights and draws, so most expected values depend on the frame count.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/records/font_record.h"
#include "game/records/text_mesh.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
// Guest addresses of the hint's list of 16-bit text ids and of the mesh that the stubbed builder
// returns.
constexpr u32 hint_texts = 0x80168000, laid_out = 0x80168100;

// One recorded call of the text drawing function. The position and value come from the font
// record, not from arguments, so they are copied at the moment of the call; a later draw may set
// that record differently.
struct text_draw {
    u32 font, text, level;
    s16 y;
    u16 value;
    u32 arguments;
    bool operator==(const text_draw&) const = default;
};

// Lets a failed comparison print the fields by name, with addresses in hexadecimal.
std::ostream& operator<<(std::ostream& o, const text_draw& d) {
    return o << "{font " << std::hex << d.font << std::dec << " text " << d.text << " level " << d.level << " y "
             << d.y << " value " << d.value << " args " << std::hex << d.arguments << "}";
}

// The message element opened on a fresh list, with the text library's calls
// recorded (the text drawn, its level, the font's y and value at the call).
struct message_session : hud_machine {
    // Grows over all frames run. A test that wants the draws of one frame clears it first.
    std::vector<text_draw> draws;
    // message_list_open works on the current HUD element, so element 1 is made current for the
    // call and 0 is put back after it. Every entry is freed beforehand because opening resets only
    // entry 0. The draw stub captures this, so a session has to stay where it was constructed.
    message_session() {
        const hud_element e = hud_elements(ctx, 1);
        current_hud_element.set(ctx, e.at);
        for (u32 k = 0; k < message_list_record::entry_count; ++k) message_list(ctx).entry(k).set_text_id(-1);
        call<message_list_open>(ctx);
        current_hud_element.set(ctx, 0);
        scope_state(ctx).set_mode(0);
        log.watch(font_text_draw_id::address, 0, [this](guest_context& c) {
            const stub_call_words w = stack_words(c);
            EXPECT_EQ(c.a3(), hud_machine::hud_layer);
            EXPECT_EQ(w.index, hud_ot_index);
            EXPECT_EQ(w.prebuilt, 0u);
            draws.push_back({c.a0(), c.a1(), c.a2(), font_record(c, c.a0()).box_y(), font_record(c, c.a0()).colour(),
                             w.arguments});
        });
        // Laid-out hint texts: two lines of 9 and 7 pixels.
        text_mesh t(ctx, laid_out);
        t.set_char_count(2);
        t.set_line_bytes(2, 9);
        t.set_line_bytes(6, 7);
        log.watch_all({text_layout_begin::address, text_layout_string_id::address, font_text_mesh_free::address});
        log.watch(font_text_mesh_build::address, laid_out);
        font_record(ctx, hint_font).set_line_gap(3);
    }
    // The fifth to seventh arguments of the text drawing call, which do not fit in registers.
    struct stub_call_words {
        u32 index, prebuilt, arguments;
    };
    // The MIPS calling convention passes four arguments in a0 to a3 and keeps 16 bytes of stack
    // for them, so the fifth starts at sp + 16. Valid only at entry to the stubbed function.
    static stub_call_words stack_words(guest_context& c) {
        return {guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20), guest_read32(c, c.sp() + 24)};
    }
    message_list_record list() const { return message_list(ctx); }
    void push(s16 text, s16 parameter = 0, u32 argument = 0) { call<message_queue_push>(ctx, text, parameter, argument); }
    // The table entry is reset before the draw, so hud_packets() sees just the packets of the
    // latest frame.
    void frame() {
        guest_write32(ctx, ot_entry(hud_layer), 0x00ffffff);  // a fresh table each frame, as the display gives
        call<hud_messages_draw>(ctx);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Timers from the newest message to the oldest, stopping at the first free entry. A stale
    // entry behind a free one is therefore not reported.
    std::vector<s16> timers() const {
        std::vector<s16> out;
        for (u32 k = 0; k < message_list_record::entry_count && list().entry(k).text_id() >= 0; ++k)
            out.push_back(list().entry(k).timer());
        return out;
    }
    // Shows hint 3 whose text list holds `id` at page 0.
    void hint(s16 id) {
        help_state(ctx).set_current_hint(3);
        help_state(ctx).set_hint_page(0);
        help_hint_table(ctx, 3).set_text_list(hint_texts);
        guest_write16(ctx, hint_texts, (u16)id);
    }
};
}  // namespace

TEST(messages, open_resets_the_list_but_keeps_older_entries) {
    // Pushing puts the newest message in entry 0, so 10 sits in entry 1 when the list is opened
    // again. Opening frees entry 0 alone and leaves 10 behind, along with the prompt's pulse and
    // parameter.
    message_session s;
    s.push(10);
    s.push(11);
    s.list().set_prompt_pulse(7);
    s.list().set_prompt_parameter(-3);
    current_hud_element.set(s.ctx, hud_elements(s.ctx, 1).at);
    call<message_list_open>(s.ctx);
    EXPECT_EQ(hud_elements(s.ctx, 1).data(), message_list.address);
    EXPECT_TRUE(hud_elements(s.ctx, 1).flags() & hud_element_bits::active);
    EXPECT_EQ(s.list().entry(0).text_id(), -1);
    EXPECT_EQ(s.list().entry(1).text_id(), 10);
    EXPECT_EQ(s.list().scroll_lines(), 0);
    EXPECT_EQ(s.list().hint_text_id(), -1);
    EXPECT_EQ(s.list().prompt_request(), -1);
    EXPECT_EQ(s.list().prompt_text_id(), -1);
    EXPECT_EQ(s.list().prompt_pulse(), 7);
    EXPECT_EQ(s.list().prompt_parameter(), -3);
}

TEST(messages, push_timers_and_scroll_lines) {
    message_session s;
    s.push(100, 4, 0x1234);
    EXPECT_EQ(s.timers(), std::vector<s16>{150});  // 0 clamped up
    EXPECT_EQ(s.list().scroll_lines(), 0);
    const message_entry e = s.list().entry(0);
    EXPECT_EQ(e.parameter(), 4);
    EXPECT_EQ(e.argument(), 0x1234u);
    s.push(101);
    EXPECT_EQ(s.timers(), (std::vector<s16>{180, 150}));
    EXPECT_EQ(s.list().entry(1).text_id(), 100);
    EXPECT_EQ(s.list().entry(1).parameter(), 4);  // the whole entry moved
    EXPECT_EQ(s.list().entry(1).argument(), 0x1234u);
    EXPECT_EQ(s.list().scroll_lines(), 1);
    // A new message gets the timer of the one before it plus 30, held between 150 and 450. From
    // 180 the twelve pushes give 210, 240, 270 and so on up to 450, which the last four share.
    // Fourteen messages were pushed, so the first four have dropped out and 104 is the oldest. The
    // lines still to scroll stop at 9.
    for (int i = 0; i < 12; ++i) s.push((s16)(102 + i));
    // Ten entries; the oldest went without fading; the timers top out at 450.
    const std::vector<s16> want = {450, 450, 450, 450, 420, 390, 360, 330, 300, 270};
    EXPECT_EQ(s.timers(), want);
    EXPECT_EQ(s.list().entry(9).text_id(), 104);  // the fifth message
    EXPECT_EQ(s.list().scroll_lines(), 9);
}

TEST(messages, a_stale_entry_1_lengthens_the_first_message) {
    message_session s;
    // Entry 0 is free but entry 1 still holds a timer of 200. The push takes it for the previous
    // message: 200 + 30 = 230 instead of the usual 150. Nothing scrolls, since no message was
    // showing in entry 0.
    s.list().entry(1).set_text_id(55);
    s.list().entry(1).set_timer(200);
    s.push(100);
    EXPECT_EQ(s.list().entry(0).timer(), 230);
    EXPECT_EQ(s.list().scroll_lines(), 0);
}

TEST(messages, lines_scroll_in_and_fade_out) {
    message_session s;
    s.list().fade().set_level(0);
    s.push(100, 3, 7);
    // Level 0 is fully visible and 4096 fully faded. Here 4096 * 149 / 150 is 4068 in integers, so
    // the message is drawn at level 28.
    s.frame();
    // First frame: timer 149, level 4096 - 4096 * 149 / 150.
    ASSERT_EQ(s.draws.size(), 1u);
    EXPECT_EQ(s.draws[0], (text_draw{message_font, 100, 4096 - 4096 * 149 / 150, 208, 3,
                                     s.list().entry(0).argument_address()}));
    // A line is 8 pixels high and scrolls one pixel a frame. The older message goes from 208 to
    // 207 in the first frame and needs eight frames to reach 200.
    s.push(101);
    s.draws.clear();
    s.frame();  // the new line is still below: only the older one is drawn, moved up by the scroll step
    ASSERT_EQ(s.draws.size(), 1u);
    EXPECT_EQ(s.draws[0].text, 100u);
    EXPECT_EQ(s.draws[0].y, 216 - 1 - 8);
    // With the frame above this makes eight, the whole height of one line.
    s.frames(7);
    EXPECT_EQ(s.list().scroll_lines(), 0);
    s.draws.clear();
    s.frame();
    ASSERT_EQ(s.draws.size(), 2u);
    EXPECT_EQ(s.draws[0].text, 101u);
    EXPECT_EQ(s.draws[0].y, 208);
    EXPECT_EQ(s.draws[1].y, 200);
    // The older message runs out first and its entry is freed.
    s.frames(141);
    EXPECT_EQ(s.list().entry(1).text_id(), -1);
    EXPECT_EQ(s.list().entry(0).text_id(), 101);
    s.frames(30);
    EXPECT_EQ(s.list().entry(0).text_id(), -1);
    s.draws.clear();
    s.frame();
    EXPECT_TRUE(s.draws.empty());
}

TEST(messages, frozen_timers_and_scroll_stand_still) {
    // World mode 1 and progress flag 0x100 each freeze the list on their own.
    for (int freeze : {1, 2}) {
        message_session s;
        s.push(100);
        s.push(101);
        if (freeze == 1) game_flow(s.ctx).set_world_mode(1);
        else game_progress(s.ctx).set_flags(0x100);
        s.frames(5);
        EXPECT_EQ(s.timers(), (std::vector<s16>{180, 150}));
        EXPECT_EQ(s.list().scroll_step(), 0);
        // One draw a frame, not two: the second message has not scrolled in, and the frozen scroll
        // keeps it out.
        EXPECT_EQ(s.draws.size(), 5u);  // still drawn
    }
}

TEST(messages, prompt_phases) {
    message_session s;
    s.list().fade().set_level(0);
    // One frame from rest with no messages: the slot jumps to 8 and the text
    // is drawn once at level 4096; the next frame it is gone.
    call<message_prompt_set>(s.ctx, 300, 2, 9);
    s.frame();
    ASSERT_EQ(s.draws.size(), 1u);
    EXPECT_EQ(s.draws[0], (text_draw{message_font, 300, 4096, 208, 2, s.list().prompt_argument_address()}));
    EXPECT_EQ(s.list().prompt_request(), -1);
    s.frame();
    EXPECT_EQ(s.list().prompt_text_id(), -1);
    EXPECT_EQ(s.list().prompt_slot(), 0);
    EXPECT_EQ(s.draws.size(), 1u);

    // Asked every frame: it fades in over 20 frames and stays.
    std::vector<u32> levels;
    // A frame uses up the request and sets it back to -1, so a prompt that is to stay must be
    // asked for before each frame.
    for (int i = 0; i < 22; ++i) {
        call<message_prompt_set>(s.ctx, 300, 2, 9);
        s.frame();
        levels.push_back(s.draws.back().level);
    }
    EXPECT_EQ(levels[0], 4096u);
    // The integer step is 4096 / 20 = 204, giving 3892.
    EXPECT_EQ(levels[1], 4096u - 4096 / 20);
    EXPECT_EQ(levels[20], 0u);
    EXPECT_EQ(levels[21], 0u);
    // Released: it fades back out one step a frame, then drops and the slot closes.
    s.frames(19);
    EXPECT_EQ(s.list().prompt_text_id(), 300);
    s.frame();
    EXPECT_EQ(s.list().prompt_text_id(), -1);
    EXPECT_EQ(s.list().prompt_slot(), 0);
}

TEST(messages, single_frame_prompt_over_messages_is_never_readable) {
    message_session s;
    // With a message listed the slot does not jump to 8. One request opens it to 1, and the next
    // frame closes it again before the text can be drawn.
    s.push(100);
    call<message_prompt_set>(s.ctx, 300, 0, 0);
    s.frame();
    EXPECT_EQ(s.list().prompt_slot(), 1);  // opening a pixel a frame
    s.frame();
    EXPECT_EQ(s.list().prompt_slot(), 0);
    for (const auto& d : s.draws) EXPECT_NE(d.text, 300u);
}

TEST(messages, negative_parameter_shows_its_value_and_pulses) {
    message_session s;
    std::vector<s16> pulses;
    // The pulse counts up by one a frame. At 20 it becomes -20, climbs to -5 after 15 frames,
    // becomes 5 there and needs 15 more to reach 20. Sixty frames cover the first climb and a full
    // period.
    for (int i = 0; i < 60; ++i) {
        call<message_prompt_set>(s.ctx, 300, -5, 0);
        s.frame();
        pulses.push_back(s.list().prompt_pulse());
    }
    // A negative parameter is drawn without its sign.
    EXPECT_EQ(s.draws.back().value, 5);
    EXPECT_EQ(pulses[19], 19);
    EXPECT_EQ(pulses[20], -20);  // reached 20 and turned
    EXPECT_EQ(pulses[35], 5);    // -5 turned back
    EXPECT_EQ(pulses[50], -20);  // a period of 30 frames
    for (s16 p : pulses) EXPECT_TRUE(std::abs(p) <= 20);
}

TEST(messages, hint_box_opens_to_the_measured_text_then_shows_it) {
    message_session s;
    s.hint(500);
    // Each colour holds its own index in the low byte, so the packet words show which entry was
    // used: 0x31 for the fill and 0x2f for the frame. The top byte 0x11 must give way to the
    // drawing command.
    for (u32 c = 0; c < 64; ++c) reticle_colours.set(s.ctx, c, 0x11000000 | c);
    s.frame();
    // Measured: 9 + 7 + 1 gap of 3 + 6.
    EXPECT_EQ(s.list().hint_target(), 25);
    EXPECT_EQ(s.log.to(text_layout_begin::address).at(0).a0, hint_layout_state);
    EXPECT_EQ(s.log.to(text_layout_begin::address).at(0).a1, hint_font);
    EXPECT_EQ(s.log.to(text_layout_begin::address).at(0).a2, 0u);  // laid out at full colour
    EXPECT_EQ(s.log.to(text_layout_string_id::address).at(0).a1, 500u);
    EXPECT_EQ(s.log.to(font_text_mesh_free::address).at(0).a0, laid_out);
    EXPECT_EQ(s.list().hint_height(), 1);
    EXPECT_TRUE(s.hud_packets().empty());  // heights 1 and 2: no box
    // The box grows a pixel a frame, so these bring it to 24, one short of its target of 25.
    s.frames(23);
    EXPECT_TRUE(s.draws.empty());  // the text waits for the box
    // Taken just before the frame under test, so its first packet must lie at this address.
    const u32 p = packet_write_ptr(s.ctx);
    s.frame();
    EXPECT_EQ(s.list().hint_height(), 25);
    ASSERT_EQ(s.draws.size(), 1u);
    EXPECT_EQ(s.draws[0], (text_draw{hint_font, 500, 0, 220 - 25, 0, 0}));
    const auto box = s.hud_packets();
    ASSERT_EQ(box.size(), 7u);
    EXPECT_EQ(box[0], p);
    // The fill is two pixels less high than the box, 25 - 2 = 23, and runs from 193 to 216.
    EXPECT_EQ(s.words(box[0]), (std::vector<u32>{0xe1000200, 0x62000031, 144u | 193u << 16, 284u | 23u << 16}));
    EXPECT_EQ(s.words(box[1]), (std::vector<u32>{0xe1000220, 0x4200002f, 144u | 193u << 16, 428u | 193u << 16}));
    // Start and end points of the six lines. The left and right sides are drawn twice, in
    // neighbouring columns (143 and 144, 428 and 429), while top and bottom are one line each.
    const u32 frame[6][4] = {{144, 193, 428, 193}, {428, 193, 428, 216}, {429, 193, 429, 216},
                             {428, 216, 144, 216}, {144, 216, 144, 193}, {143, 216, 143, 193}};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(s.words(box[1 + i]), (std::vector<u32>{0xe1000220, 0x4200002f, frame[i][0] | frame[i][1] << 16,
                                                        frame[i][2] | frame[i][3] << 16}))
            << i;
    // Seven packets of a tag and four words, 20 bytes each.
    EXPECT_EQ(packet_write_ptr(s.ctx), p + 140);
    EXPECT_EQ(s.log.to(text_layout_begin::address).size(), 1u);  // measured once

    // No hint: the box closes a pixel a frame. Text 1213 is no text.
    s.hint(hint_text_none_id);
    s.frame();
    EXPECT_EQ(s.list().hint_target(), 0);
    EXPECT_EQ(s.list().hint_height(), 24);
}

TEST(messages, hint_box_without_room_still_draws_the_text) {
    message_session s;
    s.hint(500);
    s.frames(25);
    s.draws.clear();
    // The box needs 140 bytes and is drawn whole or not at all. One byte less drops all seven
    // packets, while exactly 140 is enough.
    s.room(139);
    s.frame();
    EXPECT_EQ(s.draws.size(), 1u);
    EXPECT_TRUE(s.hud_packets().empty());
    s.room(140);
    s.frame();
    EXPECT_EQ(s.hud_packets().size(), 7u);
}

TEST(messages, frozen_hint_box_moves_only_while_the_word_at_0x800f05f8_is_set) {
    message_session s;
    s.hint(500);
    game_flow(s.ctx).set_world_mode(1);
    s.frames(3);
    EXPECT_EQ(s.list().hint_height(), 0);
    // The world is still frozen here; setting this word alone lets the box open, by one pixel in
    // each of the three frames.
    light_item.set(s.ctx, 1);
    s.frames(3);
    EXPECT_EQ(s.list().hint_height(), 3);
}

TEST(messages, hidden_hint_flag_and_scope_view) {
    message_session s;
    s.hint(500);
    // Flag 0x20 hides the hint before it is measured, so no layout call is made either.
    help_state(s.ctx).set_help_flags(0x20);
    s.frame();
    EXPECT_EQ(s.list().hint_target(), 0);
    EXPECT_TRUE(s.log.to(text_layout_begin::address).empty());

    // In the scope view the state advances, nothing is drawn.
    scope_state(s.ctx).set_mode(1);
    s.push(100);
    call<message_prompt_set>(s.ctx, 300, 0, 0);
    s.frame();
    EXPECT_TRUE(s.draws.empty());
    EXPECT_EQ(s.timers(), std::vector<s16>{149});
    EXPECT_EQ(s.list().prompt_request(), -1);
    EXPECT_EQ(s.list().prompt_slot(), 1);
}

TEST(messages, hint_text_that_lays_out_nothing_gets_no_box) {
    message_session s;
    // A mesh address of 0 stands for an empty layout. The target stays 0, and there is no mesh to
    // free.
    s.log.watch(font_text_mesh_build::address, 0);
    s.hint(500);
    s.frame();
    EXPECT_EQ(s.list().hint_target(), 0);
    EXPECT_EQ(s.list().hint_height(), 0);
    EXPECT_TRUE(s.log.to(font_text_mesh_free::address).empty());
}

// A message's timer runs down to 0 with the message still listed; the frame
// that takes it below 0 frees the entry.
TEST(messages, a_message_lasts_until_its_timer_goes_below_0) {
    message_session s;
    s.push(100);
    ASSERT_EQ(s.timers(), std::vector<s16>{150});
    s.frames(150);
    // timers() still lists the message at 0 because an entry counts as free by its negative text
    // id, not by its timer.
    EXPECT_EQ(s.timers(), std::vector<s16>{0});
    EXPECT_EQ(s.list().entry(0).text_id(), 100);
    s.frame();
    EXPECT_EQ(s.list().entry(0).text_id(), -1);
}

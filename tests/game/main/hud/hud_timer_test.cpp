/*
 * Runs the HUD clock frame by frame and checks its text, its colour, when it counts and what
 * happens at the warning and end values. The timer record is filled in by hand, and the text
 * drawer is replaced by a stub that keeps what would have been shown. The tests then compare the
 * captured draws with the state left in the record. Machines start with 30 frames left, so the
 * first count falls on the 30th frame unless a test shortens the wait.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/records/font_record.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
// The clock as element 9, its text and colour taken from the font_text_draw
// stand-in, its end function a recorder.
struct timer_machine : hud_machine {
    static constexpr u32 end_function = 0x80175000;
    hud_element e = hud_elements(ctx, 9);
    hud_timer_record t = hud_timer(ctx);
    std::vector<std::string> texts;  // one per drawn frame
    std::vector<u16> colours;
    u32 ends = 0;
    // Holds the arguments of the latest draw; each new draw overwrites them.
    stub_call draw_args{};

    // The default end of -1000 lies far below the values used here, so tests that aren't about
    // ending never reach it.
    timer_machine(s32 value, u8 flags, s32 end = -1000, s32 warning = 0) {
        e.set_flags(hud_element_bits::active);
        // hud_timer_draw gets no element as an argument, so the clock's own element has to be the
        // current one. The end tests watch its active bit.
        current_hud_element.set(ctx, e.at);
        t.set_value(value);
        t.set_end_value(end);
        t.set_warning_value(warning);
        t.set_frames_left(30);
        t.set_end_function(end_function);
        t.set_flags(flags);
        stub_at<font_text_draw>([this](guest_context& c) {
            std::string s;
            // The limit of 16 characters stops the loop if the string has no terminator.
            for (u32 a = c.a1(); guest_read8(c, a) != 0 && s.size() < 16; ++a) s += (char)guest_read8(c, a);
            texts.push_back(s);
            // The colour is no argument of the drawer; it sits in the font record, so it must be
            // read while the call is running.
            colours.push_back(font_record(c, hud_timer_font).colour());
            // The fifth to seventh arguments are on the stack from sp + 16, above the room kept
            // for the four register arguments.
            draw_args = {{c.a0(), c.a1(), c.a2(), c.a3()},
                         {guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20), guest_read32(c, c.sp() + 24), 0}};
        });
        stub_at(end_function, [this](guest_context& c) {
            EXPECT_EQ(c.a0(), hud_timer.address);
            ++ends;
        });
    }
    void frames(u32 n) {
        for (u32 i = 0; i < n; ++i) call<hud_timer_draw>(ctx);
    }
};
}  // namespace

TEST(hud_timer, clock_text) {
    // Below 60 the minutes are left out unless minutes_always is set, and seconds are padded to
    // two digits only behind minutes: 7 gives "7", while 609 is 10 * 60 + 9 and gives "10:09".
    struct text_case {
        s32 value;
        u8 flags;
        const char* text;
    } cases[] = {
        {75, 0, "1:15"},   {45, 0, "45"},     {45, hud_timer_bits::minutes_always, "0:45"},
        {7, 0, "7"},       {600, 0, "10:00"}, {5999, 0, "99:59"},
        {0, 0, "0"},       {60, 0, "1:00"},   {609, 0, "10:09"},
        {10, 0, "10"},     {599, 0, "9:59"},
    };
    for (const auto& c : cases) {
        timer_machine m(c.value, c.flags);
        m.frames(1);
        ASSERT_EQ(m.texts.size(), 1u);
        EXPECT_EQ(m.texts[0], c.text) << c.value;
    }
}

TEST(hud_timer, counts_every_30_frames_and_draws_with_its_brightness) {
    {
        // 59 counts up to 60 on the 30th frame, which also brings the minutes into the text.
        timer_machine up(59, hud_timer_bits::count_up);
        up.frames(30);
        EXPECT_EQ(up.texts.back(), "1:00");
    }
    timer_machine m(75, 0);
    m.t.set_brightness(1000);
    m.frames(30);
    EXPECT_EQ(m.texts.front(), "1:15");
    EXPECT_EQ(m.texts.back(), "1:14");  // the counting frame shows the new value
    EXPECT_EQ(m.t.frames_left(), 30);
    EXPECT_EQ(m.draw_args.a[0], hud_timer_font);
    // The brightness reaches the drawer as its distance from 4096: 4096 - 1000 = 3096.
    EXPECT_EQ(m.draw_args.a[2], 3096u);
    EXPECT_EQ(m.draw_args.a[3], hud_machine::world_layer);
    EXPECT_EQ(m.draw_args.stack[0], 1u);
    EXPECT_EQ(m.draw_args.stack[1], 0u);
    EXPECT_EQ(m.draw_args.stack[2], 0u);
    EXPECT_EQ(m.colours.back(), hud_timer_colour);
}

TEST(hud_timer, frozen_game_stands_the_clock_still_without_blinking) {
    timer_machine m(12, hud_timer_bits::warning_on);
    game_flow(m.ctx).set_world_mode(1);
    // An odd session frame would hide a blinking warning, so 40 drawn texts prove that the blink
    // is off while the world mode is 1.
    game_progress(m.ctx).set_session_frames(1);
    m.frames(40);
    EXPECT_EQ(m.texts.size(), 40u);
    EXPECT_EQ(m.t.value(), 12);
    EXPECT_EQ(m.t.frames_left(), 30);
}

TEST(hud_timer, warning_turns_the_colour_and_blinks_except_on_count_frames) {
    timer_machine m(11, hud_timer_bits::warning_armed, -1000, 10);
    // With one frame left the very first draw counts 11 down to 10, the warning value, and the
    // armed warning turns on.
    m.t.set_frames_left(1);
    game_progress(m.ctx).set_session_frames(1);  // the blink bit is set
    m.frames(1);
    EXPECT_EQ(m.t.value(), 10);
    EXPECT_NE(m.t.flags() & hud_timer_bits::warning_on, 0);
    ASSERT_EQ(m.texts.size(), 1u);  // the count frame is drawn
    EXPECT_EQ(m.colours.back(), hud_timer_warning_colour);
    // The wait is back at 30, so none of these five frames is a count frame, and the session
    // counter still holds the odd value 1.
    m.frames(5);
    EXPECT_EQ(m.texts.size(), 1u);  // hidden while bit 0 is set
    game_progress(m.ctx).set_session_frames(2);
    m.frames(1);
    EXPECT_EQ(m.texts.size(), 2u);
    EXPECT_EQ(m.colours.back(), hud_timer_warning_colour);
}

TEST(hud_timer, reaching_the_end_value_calls_the_end_function_once_and_switches_off) {
    // The end is tested when a count falls due, before the value changes. From 3 to 1 the value is
    // 2 at frame 30 and 1 at frame 60, and the end comes at frame 90. In the fourth case 300
    // frames are ten counts, 3 - 10 = -7.
    struct end_case {
        s32 start, end;
        u8 flags;
        u32 frames, ends;
        s32 value;
    } cases[] = {
        {5, 5, 0, 30, 1, 5},                          // end equal to start: first count ends, value unchanged
        {3, 1, 0, 89, 0, 1},                          // reaches 1 on the 60th frame, ends on the 90th
        {3, 1, 0, 90, 1, 1},
        {3, 5, 0, 300, 0, -7},                        // counting away from the end: only equality ends it
        {8, 10, hud_timer_bits::count_up, 90, 1, 10},
    };
    for (const auto& c : cases) {
        timer_machine m(c.start, c.flags, c.end);
        m.frames(c.frames);
        EXPECT_EQ(m.ends, c.ends) << c.start << " " << c.end << " " << c.frames;
        EXPECT_EQ(m.t.value(), c.value);
        EXPECT_EQ((m.e.flags() & hud_element_bits::active) != 0, c.ends == 0);
        EXPECT_EQ(m.texts.size(), c.frames);  // the ending frame is still drawn
    }
    // Without an end function the clock still switches its element off; there is just nothing to
    // call.
    timer_machine none(2, 0, 2);
    none.t.set_end_function(0);
    none.frames(30);
    EXPECT_EQ(none.ends, 0u);
    EXPECT_EQ(none.e.flags() & hud_element_bits::active, 0u);
}

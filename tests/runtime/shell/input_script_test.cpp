// The --input script: its lines, and what they press on which frames.
#include "runtime/shell/input_script.h"

#include <gtest/gtest.h>

#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/devices/pad_input.h"
#include "runtime/shell/input.h"
#include "tests/runtime/shell/shell_fixture.h"

// One entry is reused for each line, so the exact button values also show that a parse leaves no
// buttons over from the line before.
TEST(input_script, script_lines) {
    input_script_entry e;
    ASSERT_TRUE(parse_input_script_line("300 360 CROSS+UP MX5\n", e));
    EXPECT_EQ(e.first, 300);
    EXPECT_EQ(e.last, 360);
    EXPECT_EQ(e.buttons, (1 << 14) | (1 << 4));
    EXPECT_EQ(e.mouse_x, 5);
    EXPECT_EQ(e.mouse_y, 0);

    // Names match in either case, plus, comma and space all separate them, and a Windows line
    // ending is accepted. Select, L3, R3 and Start are bits 0 to 3, hence 0xf.
    ASSERT_TRUE(parse_input_script_line("0 10 select,l3 r3+Start\r\n", e));
    EXPECT_EQ(e.buttons, 0xf);
    ASSERT_TRUE(parse_input_script_line("1 2 RSLEFT RSRIGHT RSUP RSDOWN my-7 Bogus", e));
    // The right-stick directions sit in bits 16 to 19, above the 16 pad buttons. The unknown word
    // is skipped without failing the line.
    EXPECT_EQ(e.buttons, 0xf0000);
    EXPECT_EQ(e.mouse_y, -7);
    ASSERT_TRUE(parse_input_script_line("5 6 triangle circle cross square l2 r2 l1 r1 down left right", e));
    // Eleven names fill bits 5 to 15; bit 4, UP, is covered by the first line above.
    EXPECT_EQ(e.buttons, 0xffe0);

    // A line needs two frame numbers and at least one action; a comment, a single number or a bare
    // range is refused.
    EXPECT_FALSE(parse_input_script_line("# a comment", e));
    EXPECT_FALSE(parse_input_script_line("10 CROSS", e));
    EXPECT_FALSE(parse_input_script_line("10 20", e));
}

TEST(input_script, script_reaches_port_0_on_its_frames_only) {
    fresh_shell m;
    settings.headless = 1;
    m.write("pad.txt",
            "# presses for the test\n"
            "10 12 CROSS+START\n"
            "11 11 RSRIGHT RSUP\n"
            "20 15 SQUARE\n"  // first after last: never
            "garbage\n");
    ASSERT_TRUE(load_input_script("pad.txt"));
    // The comment and the garbage are dropped, but "20 15 SQUARE" is kept: its empty range covers
    // no frame, which the row for frame 17 checks.
    ASSERT_EQ(input_script.size(), 3u);
    struct row {
        int frame;
        u16 buttons;
        u8 right_x, right_y;
    } rows[] = {
        {9, 0xffff, 128, 128},
        {10, u16(~((1 << 14) | (1 << 3))), 128, 128},
        {11, u16(~((1 << 14) | (1 << 3))), 255, 0},
        {12, u16(~((1 << 14) | (1 << 3))), 128, 128},
        {13, 0xffff, 128, 128},
        {17, 0xffff, 128, 128},
    };
    for (const row& r : rows) {
        // The poll picks script lines by this counter, so it has to be set first.
        frame_counter = r.frame;
        poll_pad();
        u8 sticks[4];
        pad_sticks_get(0, sticks);
        // Pad words are active low: 0xffff is nothing pressed, and a held button clears its bit.
        EXPECT_EQ(pad_buttons_get(0), r.buttons) << "frame " << r.frame;
        EXPECT_EQ(sticks[0], r.right_x) << "frame " << r.frame;
        EXPECT_EQ(sticks[1], r.right_y) << "frame " << r.frame;
        EXPECT_EQ(sticks[2], 128);
        EXPECT_EQ(sticks[3], 128);
        // Port 1 never has anything pressed.
        EXPECT_EQ(pad_buttons_get(1), 0xffff);
    }
    EXPECT_FALSE(load_input_script("missing.txt"));
}

// A long script with overlapping lines, looked up by frame, gives what every
// line that covers the frame adds up to.
TEST(input_script, a_long_script_is_combined_frame_by_frame) {
    fresh_shell m;
    settings.headless = 1;
    settings.mouse_direct_cam = 1;
    u32 seed = 12345;
    // The fixed seed and wrapping u32 arithmetic give the same script on each run.
    auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 8) & 0xffff; };
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from -2 to 37, so some ranges are empty and 0 means a single frame.
        s32 first = (s32)(next() % 3000), length = (s32)(next() % 40) - 2;
        input_script.push_back({first, first + length, (s32)(1u << (next() % 8)), (s32)(next() % 7) - 3, 0});  // R2 (aim) never held
    }
    // The last frame is the largest s32, so a lookup that computed last + 1 would overflow. Random
    // lines end by 3036, so frames 3050 and 99999 see this entry alone.
    input_script.push_back({2990, 0x7fffffff, 1 << 3, 1, 0});
    for (int frame : {-1, 0, 1, 17, 500, 1499, 2222, 2989, 2990, 3050, 99999}) {
        s32 bits = 0, mx = 0;
        // The expected result comes from a plain scan: buttons of overlapping lines are ORed,
        // mouse movements added.
        for (const input_script_entry& e : input_script)
            if (e.first <= frame && frame <= e.last) {
                bits |= e.buttons;
                mx += e.mouse_x;
            }
        frame_counter = frame;
        // Cleared so that movement from the previous poll cannot count towards this frame.
        mouse_input = {};
        mouse_look_input = {};
        poll_pad();
        EXPECT_EQ(pad_buttons_get(0), (u16)~bits) << "frame " << frame;
        EXPECT_EQ(mouse_look_input.dx, mx) << "frame " << frame;
    }
}


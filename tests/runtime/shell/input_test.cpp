#include "runtime/shell/input.h"

#include <SDL2/SDL_gamecontroller.h>
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/devices/pad_input.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace {

// The console value an XInput pad gives for a thumb value (Y pointing up).
u8 xinput_x(int v) { return u8((v + 32768) >> 8); }
u8 xinput_y(int v) { return u8(255 - ((v + 32768) >> 8)); }

TEST(input, sdl_sticks_give_the_same_console_values_as_the_pad_mapping) {
    // SDL's Y points down: an SDL value y is the XInput value -y.
    struct row {
        s16 sdl;
        u8 x, y;
    } rows[] = {
        {0, 128, 127},   {-32768, 0, 0}, {32767, 255, 255}, {16384, 192, 191},
        {-16384, 64, 63}, {-1, 127, 127}, {1, 128, 128},
    };
    for (const row& r : rows) {
        EXPECT_EQ(stick_from_sdl_axis(r.sdl, false), r.x) << r.sdl;
        EXPECT_EQ(stick_from_sdl_axis(r.sdl, true), r.y) << r.sdl;
        EXPECT_EQ(stick_from_sdl_axis(r.sdl, false), xinput_x(r.sdl));
        if (r.sdl != -32768) {
            EXPECT_EQ(stick_from_sdl_axis(r.sdl, true), xinput_y(-r.sdl));
        }
    }
    // Pushing the stick up (SDL negative) gives the console's "up" (small) values.
    EXPECT_LT(stick_from_sdl_axis(-20000, true), 128);
    EXPECT_GT(stick_from_sdl_axis(20000, true), 128);
}

TEST(input, triggers_press_above_60_of_255) {
    // SDL triggers run 0..32767; 128 SDL steps are one step of the pad's byte.
    EXPECT_FALSE(trigger_pressed(0));
    EXPECT_FALSE(trigger_pressed(60 * 128));
    EXPECT_FALSE(trigger_pressed(61 * 128 - 1));
    EXPECT_TRUE(trigger_pressed(61 * 128));
    EXPECT_TRUE(trigger_pressed(32767));
}

TEST(input, controller_buttons_and_sticks) {
    controller_reading pad{};
    pad.buttons[SDL_CONTROLLER_BUTTON_A] = true;      // cross
    pad.buttons[SDL_CONTROLLER_BUTTON_Y] = true;      // triangle
    pad.buttons[SDL_CONTROLLER_BUTTON_BACK] = true;   // select
    pad.buttons[SDL_CONTROLLER_BUTTON_DPAD_LEFT] = true;
    pad.buttons[SDL_CONTROLLER_BUTTON_RIGHTSHOULDER] = true;  // R1
    pad.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 61 * 128;     // L2
    pad.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 60 * 128;    // not R2
    pad.axes[SDL_CONTROLLER_AXIS_LEFTX] = -32768;
    pad.axes[SDL_CONTROLLER_AXIS_LEFTY] = 32767;               // down
    pad.axes[SDL_CONTROLLER_AXIS_RIGHTX] = 32767;
    pad.axes[SDL_CONTROLLER_AXIS_RIGHTY] = -32768;             // up
    u16 word = 1 << 3;  // start from the script stays
    u8 sticks[4] = {1, 2, 3, 4};
    pad_apply_controller(pad, word, sticks);
    EXPECT_EQ(word, (1 << 3) | (1 << 14) | (1 << 12) | (1 << 0) | (1 << 7) | (1 << 11) | (1 << 8));
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 0);
    EXPECT_EQ(sticks[2], 0);
    EXPECT_EQ(sticks[3], 255);
}

TEST(input, mouse_stick_deflection) {
    struct row {
        float v;
        int d;
    } rows[] = {{0, 0}, {0.99f, 0}, {-0.99f, 0}, {1, 31}, {-1, -31}, {50, 80}, {96.9f, 126}, {200, 127}, {-500, -127}};
    for (const row& r : rows) EXPECT_EQ(stick_from_mouse(r.v), r.d) << r.v;
}

TEST(input, script_lines) {
    input_script_entry e;
    ASSERT_TRUE(parse_input_script_line("300 360 CROSS+UP MX5\n", e));
    EXPECT_EQ(e.first, 300);
    EXPECT_EQ(e.last, 360);
    EXPECT_EQ(e.buttons, (1 << 14) | (1 << 4));
    EXPECT_EQ(e.mouse_x, 5);
    EXPECT_EQ(e.mouse_y, 0);

    ASSERT_TRUE(parse_input_script_line("0 10 select,l3 r3+Start\r\n", e));
    EXPECT_EQ(e.buttons, 0xf);
    ASSERT_TRUE(parse_input_script_line("1 2 RSLEFT RSRIGHT RSUP RSDOWN my-7 Bogus", e));
    EXPECT_EQ(e.buttons, 0xf0000);
    EXPECT_EQ(e.mouse_y, -7);
    ASSERT_TRUE(parse_input_script_line("5 6 triangle circle cross square l2 r2 l1 r1 down left right", e));
    EXPECT_EQ(e.buttons, 0xffe0);

    EXPECT_FALSE(parse_input_script_line("# a comment", e));
    EXPECT_FALSE(parse_input_script_line("10 CROSS", e));
    EXPECT_FALSE(parse_input_script_line("10 20", e));
}

TEST(input, script_reaches_port_0_on_its_frames_only) {
    fresh_shell m;
    settings.headless = 1;
    m.write("pad.txt",
            "# presses for the test\n"
            "10 12 CROSS+START\n"
            "11 11 RSRIGHT RSUP\n"
            "20 15 SQUARE\n"  // first after last: never
            "garbage\n");
    ASSERT_TRUE(load_input_script("pad.txt"));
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
        frame_counter = r.frame;
        poll_pad();
        u8 sticks[4];
        pad_sticks_get(0, sticks);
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
TEST(input, a_long_script_is_combined_frame_by_frame) {
    fresh_shell m;
    settings.headless = 1;
    settings.mouse_direct_cam = 1;
    u32 seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 8) & 0xffff; };
    for (int i = 0; i < 20000; ++i) {
        s32 first = (s32)(next() % 3000), length = (s32)(next() % 40) - 2;
        input_script.push_back({first, first + length, (s32)(1u << (next() % 8)), (s32)(next() % 7) - 3, 0});  // R2 (aim) never held
    }
    input_script.push_back({2990, 0x7fffffff, 1 << 3, 1, 0});
    for (int frame : {-1, 0, 1, 17, 500, 1499, 2222, 2989, 2990, 3050, 99999}) {
        s32 bits = 0, mx = 0;
        for (const input_script_entry& e : input_script)
            if (e.first <= frame && frame <= e.last) {
                bits |= e.buttons;
                mx += e.mouse_x;
            }
        frame_counter = frame;
        mouse_input = {};
        mouse_look_input = {};
        poll_pad();
        EXPECT_EQ(pad_buttons_get(0), (u16)~bits) << "frame " << frame;
        EXPECT_EQ(mouse_look_input.dx, mx) << "frame " << frame;
    }
}

TEST(input, mod_direction_options) {
    fresh_shell m;
    settings.headless = 1;
    input_script.push_back({0, 100, (1 << 6) | (1 << 14), 0, 0});  // down + cross
    frame_counter = 1;

    pad_forward = 1;
    poll_pad();
    EXPECT_EQ(pad_buttons_get(0), u16(~((1 << 4) | (1 << 14))));
    EXPECT_EQ(pad_raw_buttons_get(), (1 << 6) | (1 << 14));  // raw: before the override

    pad_forward = 2;
    poll_pad();
    EXPECT_EQ(pad_buttons_get(0), u16(~(1 << 14)));

    pad_forward = 0;
    pad_dir = 1024;  // a quarter turn: right
    poll_pad();
    u8 sticks[4];
    pad_sticks_get(0, sticks);
    EXPECT_EQ(pad_buttons_get(0), u16(~((1 << 5) | (1 << 14))));
    EXPECT_EQ(sticks[2], 255);
    EXPECT_EQ(sticks[3], 128);

    pad_dir = 2048 + 512;  // down and left
    poll_pad();
    pad_sticks_get(0, sticks);
    EXPECT_EQ(pad_buttons_get(0), u16(~((1 << 6) | (1 << 7) | (1 << 14))));
    EXPECT_EQ(sticks[2], 38);   // round(-0.7071 * 127 + 128)
    EXPECT_EQ(sticks[3], 218);  // round(128 + 0.7071 * 127)
}

// Stands in for the game's side of the aim: a turret view or not, and every
// direct aim handed over recorded; unbound again at the end of the test.
bool game_turret;
std::vector<direct_aim_input> aims_handed;
struct game_aim_side {
    game_aim_side() {
        game_turret = false;
        aims_handed.clear();
        game_side.turret_view = [](guest_context&) { return game_turret; };
        game_side.direct_aim = [](guest_context&, const direct_aim_input& in) { aims_handed.push_back(in); };
    }
    ~game_aim_side() { game_side.turret_view = nullptr, game_side.direct_aim = nullptr; }
};

// In aim mode (R2 held, or the game's turret view) the script's mouse goes to
// the game's direct aim with the sensitivities of the moment; outside it, or
// without direct aim, to the camera or nowhere.
TEST(input, aim_mode_hands_the_mouse_to_the_game_direct_aim) {
    struct case_ {
        const char* what;
        s32 buttons;
        bool turret;
        s32 direct_aim;
        bool handed;
        s32 camera_dx;
    };
    const case_ cases[] = {
        {"R2 held", 1 << 9, false, 1, true, 0},
        {"turret view", 0, true, 1, true, 0},
        {"no aim: the camera", 0, false, 1, false, 100},
        {"aim without direct aim", 1 << 9, false, 0, false, 0},
    };
    for (const case_& c : cases) {
        fresh_shell m;
        game_aim_side game;
        settings.headless = 1;
        settings.mouse_sens = 1.5f;
        settings.mouse_direct_aim = c.direct_aim;
        turret_sens = 0.8f;
        game_turret = c.turret;
        input_script.push_back({5, 5, c.buttons, 100, -2000});
        frame_counter = 5;
        poll_pad();
        ASSERT_EQ(aims_handed.size(), c.handed ? 1u : 0u) << c.what;
        if (c.handed) {
            EXPECT_EQ(aims_handed[0].dx, 100) << c.what;
            EXPECT_EQ(aims_handed[0].dy, -2000) << c.what;
            EXPECT_EQ(aims_handed[0].mouse_sens, 1.5f) << c.what;
            EXPECT_EQ(aims_handed[0].turret_sens, 0.8f) << c.what;
        }
        EXPECT_EQ(mouse_look_input.dx, c.camera_dx) << c.what;
        EXPECT_EQ(mouse_input.aim_dx, 0) << c.what << ": handed over or dropped, never kept";
        EXPECT_EQ(mouse_input.aim_dy, 0) << c.what;
        frame_counter = 6;  // no movement: nothing handed over
        poll_pad();
        EXPECT_EQ(aims_handed.size(), c.handed ? 1u : 0u) << c.what;
    }
}

TEST(input, aim_without_the_game_bound_drops_the_movement) {
    fresh_shell m;
    settings.headless = 1;
    input_script.push_back({0, 0, 1 << 9, 100, 50});
    frame_counter = 0;
    poll_pad();
    EXPECT_EQ(mouse_input.aim_dx, 0);
    EXPECT_EQ(mouse_look_input.dx, 0);
    EXPECT_EQ(pad_buttons_get(0), u16(~(1 << 9)));
}

}  // namespace

// The host's game controller as the console's pad.
#include "runtime/shell/input_controller.h"

#include <SDL2/SDL_gamecontroller.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The console value an XInput pad gives for a thumb value (Y pointing up).
u8 xinput_x(int v) { return u8((v + 32768) >> 8); }
u8 xinput_y(int v) { return u8(255 - ((v + 32768) >> 8)); }

}  // namespace

TEST(input_controller, sdl_sticks_give_the_same_console_values_as_the_pad_mapping) {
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

TEST(input_controller, triggers_press_above_60_of_255) {
    // SDL triggers run 0..32767; 128 SDL steps are one step of the pad's byte.
    EXPECT_FALSE(trigger_pressed(0));
    EXPECT_FALSE(trigger_pressed(60 * 128));
    EXPECT_FALSE(trigger_pressed(61 * 128 - 1));
    EXPECT_TRUE(trigger_pressed(61 * 128));
    EXPECT_TRUE(trigger_pressed(32767));
}

TEST(input_controller, controller_buttons_and_sticks) {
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


// A pad vibrates while the game's motor bytes ask for it, as a console pad
// holds its motors until told otherwise: new bytes go out at once, the same
// running bytes again before each sent duration runs out, a stop once.
TEST(input_controller, rumble_is_renewed_before_it_runs_out_and_stopped_once) {
    struct poll {
        double at;
        u8 small, large;
        bool send;
        u16 low, high;
        u32 duration_ms;
    };
    const poll polls[] = {
        {0.000, 0, 0, false, 0, 0, 0},            // nothing asked, nothing sent
        {0.250, 1, 200, true, 51400, 65535, 1000}, // on: large x 257, small full
        {0.500, 1, 200, false, 0, 0, 0},
        {0.740, 1, 200, false, 0, 0, 0},           // just short of half the duration
        {0.750, 1, 200, true, 51400, 65535, 1000}, // renewed at half the duration
        {1.000, 0, 200, true, 51400, 0, 1000},     // a change goes out at once
        {1.500, 0, 200, true, 51400, 0, 1000},
        {1.625, 0, 0, true, 0, 0, 0},              // stopped
        {2.750, 0, 0, false, 0, 0, 0},             // and not sent again
        {3.000, 7, 0, true, 0, 65535, 1000},
    };
    rumble_memory m;
    double last_send = -1;
    for (const poll& p : polls) {
        const rumble_send r = rumble_step(m, p.small, p.large, p.at);
        EXPECT_EQ(r.send, p.send) << p.at;
        if (!p.send) continue;
        EXPECT_EQ(r.low, p.low) << p.at;
        EXPECT_EQ(r.high, p.high) << p.at;
        EXPECT_EQ(r.duration_ms, p.duration_ms) << p.at;
        last_send = p.at;
    }
    EXPECT_EQ(last_send, 3.0);
    // Polled every frame, a running pad is never left past its duration.
    rumble_memory f;
    double sent = -1, longest = 0;
    for (int frame = 0; frame < 600; ++frame) {
        const double now = frame / 60.0;
        if (rumble_step(f, 0, 255, now).send) {
            if (sent >= 0) longest = std::max(longest, now - sent);
            sent = now;
        }
    }
    EXPECT_GT(longest, 0.0);
    EXPECT_LT(longest * 1000, rumble_duration_ms);
}

// The host's game controller as the console's pad.
#include "runtime/shell/input_controller.h"

#include <SDL2/SDL_gamecontroller.h>
#include <gtest/gtest.h>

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


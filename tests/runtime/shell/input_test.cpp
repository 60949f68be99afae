#include "runtime/shell/input.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/devices/pad_input.h"
#include "tests/runtime/shell/shell_fixture.h"

TEST(input, mouse_stick_deflection) {
    struct row {
        float v;
        int d;
    } rows[] = {{0, 0}, {0.99f, 0}, {-0.99f, 0}, {1, 31}, {-1, -31}, {50, 80}, {96.9f, 126}, {200, 127}, {-500, -127}};
    for (const row& r : rows) EXPECT_EQ(stick_from_mouse(r.v), r.d) << r.v;
}

namespace {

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
        game_links.turret_view = [](guest_context&) { return game_turret; };
        game_links.direct_aim = [](guest_context&, const direct_aim_input& in) { aims_handed.push_back(in); };
    }
    ~game_aim_side() { game_links.turret_view = nullptr, game_links.direct_aim = nullptr; }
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

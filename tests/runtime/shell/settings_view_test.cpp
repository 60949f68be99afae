// The aspect value, the display aspect and the projection's horizontal scale,
// and the classic view preset.
#include <gtest/gtest.h>

#include "runtime/core/gte.h"
#include "runtime/devices/spu.h"
#include "runtime/graphics/gpu.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/settings_internal.h"
#include "runtime/shell/toast.h"
#include "tests/runtime/shell/shell_fixture.h"

// Each text's value, and whether it reads whole as an aspect (the command
// line says so of one that does not).
TEST(settings_view, aspect_values) {
    struct case_ {
        const char* text;
        double want;
        bool reads;
    };
    // Two results for each text: an unreadable one gives 16:9 and false, while one with words
    // after a good value keeps that value and still gives false, so "21:9 ultrawide" is 21/9 and
    // false. "auto" and 0 both give 0.
    const case_ cases[] = {
        {"auto", 0, true},           {"AUTO", 0, true},          {"0", 0, true},
        {"16:9", 16.0 / 9, true},    {"21/9", 21.0 / 9, true},   {"3440x1440", 3440.0 / 1440, true},
        {"32 X 9", 32.0 / 9, true},  {"2.37", 2.37, true},       {"wide", 16.0 / 9, false},
        {"21:0", 16.0 / 9, false},   {"1500", 16.0 / 9, false},  {"21:", 16.0 / 9, false},
        {"0:9", 16.0 / 9, false},    {"-2", 16.0 / 9, false},    {"nan", 16.0 / 9, false},
        {"0x5", 16.0 / 9, false},    {"  4:3", 4.0 / 3, true},   {"21:9 ultrawide", 21.0 / 9, false},
        {"2.37 or so", 2.37, false}, {"0 please", 0, false},     {"16 : 9", 16.0 / 9, true},
        {" auto ", 0, true},
        // Strictly between 0 and 1000.
        {"1", 1, true},              {"999.5", 999.5, true},     {"1000", 16.0 / 9, false},
        {"1000:1", 16.0 / 9, false}, {"1:1000", 0.001, true},
    };
    for (const case_& c : cases) {
        EXPECT_NEAR(parse_aspect_value(c.text), c.want, 1e-9) << c.text;
        EXPECT_EQ(settings_parts::aspect_value_reads(c.text), c.reads) << c.text;
    }
}

TEST(settings_view, display_aspect_and_gte_horizontal_scale) {
    fresh_shell m;
    struct case_ {
        s32 widescreen;
        double aspect;
        s32 window_w, window_h;
        double want_aspect;
        float want_scale;
    };
    // Widescreen off gives 4:3 whatever the aspect. With it on the aspect is held between 4:3 and
    // 32:9, so 5.0 becomes 32/9 and 1.0 becomes 4/3. The scale is 4/3 divided by the result: 0.75
    // for 16:9, and 0.5625 for the 2560 by 1080 window that aspect 0 takes its shape from.
    const case_ cases[] = {
        {0, 21.0 / 9, 0, 0, 4.0 / 3, 1.0f},
        {1, 16.0 / 9, 0, 0, 16.0 / 9, 0.75f},
        {1, 5.0, 0, 0, 32.0 / 9, (float)(4.0 / 3 / (32.0 / 9))},
        {1, 1.0, 0, 0, 4.0 / 3, 1.0f},
        {1, 0, 2560, 1080, 2560.0 / 1080, (float)(4.0 / 3 / (2560.0 / 1080))},
    };
    for (const case_& c : cases) {
        settings.widescreen = c.widescreen;
        settings.aspect = c.aspect;
        window_client_width = c.window_w;
        window_client_height = c.window_h;
        EXPECT_NEAR(chosen_display_aspect(), c.want_aspect, 1e-9);
        update_horizontal_scale();
        EXPECT_FLOAT_EQ(gte_horizontal_scale, c.want_scale);
    }
    // auto with the window gone: the last window shape stays, else width / height
    window_client_width = window_client_height = 0;
    // Relies on the last row of the table, which leaves widescreen on, the aspect at auto and 2560
    // by 1080 as the last window shape.
    EXPECT_NEAR(chosen_display_aspect(), 2560.0 / 1080, 1e-9);
    // The reset also has to drop the remembered window shape, or the next check would still give
    // 2.37 instead of 1000 / 500 = 2.
    settings_reset();
    settings.aspect = 0;
    settings.width = 1000, settings.height = 500;
    EXPECT_NEAR(chosen_display_aspect(), 2.0, 1e-9);
    // A width of zero gives no usable ratio, so the result falls back to 16:9.
    settings.width = 0;
    EXPECT_NEAR(chosen_display_aspect(), 16.0 / 9, 1e-9);
}

TEST(settings_view, classic_view_preset_and_writing_keeps_user_values) {
    fresh_shell m;
    // Scale and audio_interp differ from what the preset sets (1 and 2), so the checks after the
    // second toggle can tell a real restore from values left alone.
    settings.scale = 6;
    settings.filter = 1;
    settings.audio_interp = 3;
    toggle_classic_view();
    EXPECT_TRUE(classic_view_shown());
    EXPECT_EQ(last_toast(), "CLASSIC");
    EXPECT_EQ(settings.scale, 1);
    EXPECT_EQ(settings.widescreen, 0);
    EXPECT_EQ(settings.audio_interp, 2);
    // No call to update_horizontal_scale here: the toggle itself has to bring the scale in line
    // with widescreen 0.
    EXPECT_FLOAT_EQ(gte_horizontal_scale, 1.0f);
    EXPECT_EQ(spu_options.audio_interp, 2);  // the machine follows the preset
    EXPECT_EQ(gpu_options.interp, 0);
    settings.volume = 0.5f;  // not a preset field: survives the switch back
    settings.scale = 2;      // a preset field: lost
    ASSERT_TRUE(write_ini_file("qel.ini"));
    // While the preset is shown the file gets the user's own scale, 6, not the preset's 1 or the 2
    // just set. The space after the digit keeps a longer number such as 60 from matching.
    EXPECT_NE(m.read_file("qel.ini").find("scale=6 "), std::string::npos);
    EXPECT_NE(m.read_file("qel.ini").find("volume=0.50"), std::string::npos);
    toggle_classic_view();
    EXPECT_EQ(last_toast(), "REMASTERED");
    EXPECT_EQ(settings.scale, 6);
    EXPECT_EQ(settings.filter, 1);
    EXPECT_EQ(settings.audio_interp, 3);
    EXPECT_FLOAT_EQ(settings.volume, 0.5f);
    EXPECT_FLOAT_EQ(gte_horizontal_scale, 0.75f);
}

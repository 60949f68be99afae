// The shell's side of each finished frame, reached through the GPU's
// frame-end link as in the program.
#include "runtime/shell/frame_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/software_renderer.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/window.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace {

// A fresh shell whose GPU hands its frames to the shell's frame end, with a
// clock that moves a millisecond per reading (sleeps move it too).
struct frame_shell : fresh_shell {
    static inline double now = 0;
    frame_shell() {
        gpu_links.frame_end = shell_frame_end;
        now = 0;
        pacing_set_clock([] { return now += 0.001; }, [](int ms) { now += ms / 1000.0; });
    }
};

int presents;

}  // namespace

TEST(frame_end, headless_pictures_from_shot_from_and_the_frame_limit_with_peek) {
    frame_shell m;
    std::filesystem::create_directory("shots");
    settings.headless = 1;
    settings.shots = "shots";
    settings.every = 2;
    apply_setting("shot_from", "4");
    for (int i = 0; i < 6; ++i) gpu_frame_end();
    EXPECT_FALSE(std::filesystem::exists("shots/f000002.bmp"));
    EXPECT_FALSE(std::filesystem::exists("shots/f000003.bmp"));
    EXPECT_TRUE(std::filesystem::exists("shots/f000004.bmp"));
    EXPECT_TRUE(std::filesystem::exists("shots/f000006.bmp"));
    EXPECT_EQ(std::filesystem::file_size("shots/f000004.bmp"), 54u + 256 * 3 * 240);

    settings.frames = 7;
    frame_peek = {true, 0x80001000, 0x10};
    guest_write32(m.ctx, 0x80001000, 0x80002000);
    guest_write32(m.ctx, 0x80002010, 0x11111111);
    guest_write32(m.ctx, 0x8000208c, 0x22222222);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            gpu_frame_end();
        },
        testing::ExitedWithCode(0),
        "stack at exit:\n"
        "peek 80002010: 11111111 00000000 00000000 00000000\n"
        "(peek [0-9a-f]+: .*\n){6}"
        "peek 80002080: 00000000 00000000 00000000 22222222\n"
        "headless: reached frame 7, exiting\n");
}

// A picture asked for that cannot be written (here the shots "folder" is a
// file) is a failure said once on standard error: a headless run ends with
// code 1; with a window the game goes on without pictures, and its end
// gives code 1.
TEST(frame_end, a_picture_that_cannot_be_written_is_said_once_and_fails_the_run) {
    frame_shell m;
    std::ofstream("shots") << "a file";
    settings.shots = "shots";
    settings.headless = 1;
    EXPECT_EXIT(gpu_frame_end(), testing::ExitedWithCode(1),
                "^GPU: could not write shots/f000001.bmp \\(Not a directory\\): the run ends\n$");

    settings.headless = 0;
    presents = 0;
    software_present_output = [](const u32*, int, int) { ++presents; };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) gpu_frame_end();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(presents, 4);
    EXPECT_EQ(errors, "GPU: could not write shots/w000001.bmp (Not a directory): no more pictures are taken\n");
    EXPECT_EQ(last_toast(), "could not write the screenshots");
    settings.frames = 5;
    EXPECT_EXIT(gpu_frame_end(), testing::ExitedWithCode(1), "");
}

TEST(frame_end, ram_dumps_every_interval_from_shot_from) {
    frame_shell m;
    settings.headless = 1;
    std::filesystem::create_directory("vid");
    apply_setting("ramdump", "2");
    apply_setting("shot_from", "3");
    guest_write32(m.ctx, 0x80000010, 0x12345678);
    for (int i = 0; i < 4; ++i) gpu_frame_end();
    EXPECT_FALSE(std::filesystem::exists("vid/ram000002.bin"));
    ASSERT_TRUE(std::filesystem::exists("vid/ram000004.bin"));
    EXPECT_EQ(std::filesystem::file_size("vid/ram000004.bin"), (uintmax_t)guest_ram_size);
    EXPECT_EQ(m.read_file("vid/ram000004.bin").substr(16, 4), std::string("\x78\x56\x34\x12", 4));
}

TEST(frame_end, windowed_frames_present_take_screenshots_toggle_and_pace) {
    frame_shell m;
    presents = 0;
    software_present_output = [](const u32*, int width, int height) {
        ++presents;
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 240);
    };
    std::filesystem::create_directory("shots");
    settings.shots = "shots";
    apply_setting("test_classic", "2,0,0,0");
    gpu_frame_end();
    EXPECT_EQ(presents, 1);
    EXPECT_GT(frame_time, 0.0);  // paced
    EXPECT_FALSE(std::filesystem::exists("shots/w000001.bmp"));
    EXPECT_FALSE(classic_view_shown());
    // The screenshot of frame 1 is written from the picture the next present shows.
    gpu_frame_end();
    EXPECT_EQ(presents, 2);
    EXPECT_TRUE(std::filesystem::exists("shots/w000001.bmp"));
    EXPECT_TRUE(classic_view_shown());
    EXPECT_EQ(last_toast(), "CLASSIC");
}

TEST(frame_end, the_open_menu_holds_the_guest_and_a_quit_ends_the_run) {
    frame_shell m;
    presents = 0;
    settings.pause_in_menu = 1;
    menu_open = true;
    // The menu closes during the third picture it is shown.
    software_present_output = [](const u32*, int, int) {
        if (++presents == 3) menu_open = false;
    };
    gpu_frame_end();
    EXPECT_EQ(presents, 3);
    EXPECT_EQ(frame_counter, 1);
    // pause_in_menu off: no hold.
    menu_open = true;
    settings.pause_in_menu = 0;
    gpu_frame_end();
    EXPECT_EQ(presents, 4);
    quit_requested = true;
    EXPECT_EXIT(gpu_frame_end(), testing::ExitedWithCode(0), "");
    settings.frames = 3;
    quit_requested = false;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            gpu_frame_end();
        },
        testing::ExitedWithCode(0), "reached frame 3 \\(audio queue 0 ms\\)\n");
}

// The command line: start-up flags, settings keys as options, paths taken
// relative to the start folder, and --save-config.
#include <gtest/gtest.h>

#include "runtime/firmware/firmware.h"
#include "runtime/shell/settings.h"
#include "tests/runtime/shell/shell_fixture.h"

TEST(settings_command_line, command_line) {
    fresh_shell m;
    const char* argv[] = {"qel_usa",  "--headless", "--disc",    "/d/q.cue",  "stray",      "--sw",
                          "--hw",     "--peek",     "80010000",  "10",        "--bioslog",  "1200",
                          "--pcm",    "out.pcm",    "--frames",  "600",       "--shots",    "shots",
                          "--every",  "30",         "--input",   "in.txt",    "--watch",    "800eeb98",
                          "--scale",  "2",          "--aspect",  "21:9",      "--every",    "x",
                          "--mod.a.b", "1",         "--nonsense", "1",        "--save-config", "--widescreen"};
    int argc = sizeof argv / sizeof *argv;
    command_line c = parse_command_line(argc, argv, "/start");
    EXPECT_EQ(settings.headless, 1);
    EXPECT_EQ(c.disc, "/d/q.cue");
    EXPECT_TRUE(c.software_renderer);
    EXPECT_TRUE(c.hardware_renderer);
    EXPECT_TRUE(c.peek);
    EXPECT_EQ(c.peek_address, 0x80010000u);
    EXPECT_EQ(c.peek_offset, 0x10u);
    EXPECT_EQ(firmware_log_frame, 1200);
    EXPECT_EQ(c.pcm, "/start/out.pcm");  // paths: relative to the folder the program started in
    EXPECT_EQ(settings.frames, 600);
    EXPECT_EQ(settings.shots, "/start/shots");
    EXPECT_EQ(settings.every, 0);  // "x" holds no number
    EXPECT_EQ(settings.input, "/start/in.txt");
    EXPECT_EQ(settings.scale, 2);
    EXPECT_NEAR(settings.aspect, 7.0 / 3, 1e-9);
    EXPECT_TRUE(c.save_config);
    EXPECT_EQ(settings.widescreen, 1);  // its value would be past the last argument: ignored
    EXPECT_EQ(m.read_file("qel.log"), "settings: option --nonsense not known or refused\n");

    // Every path key on the command line; the settings file's paths stay as written.
    const char* paths[] = {"qel_usa", "--cue_usa", "discs/q.cue", "--mods", "../mods", "--state_file", "/abs/s.qels",
                           "--hd_textures", "packs", "--disc", "d.cue"};
    c = parse_command_line(11, paths, "/home/u");
    EXPECT_EQ(settings.cue_usa, "/home/u/discs/q.cue");
    EXPECT_EQ(settings.mods, "/home/u/../mods");
    EXPECT_EQ(state_file, "/abs/s.qels");
    EXPECT_EQ(settings.hd_textures, "/home/u/packs");
    EXPECT_EQ(c.disc, "/home/u/d.cue");
    apply_setting("mods", "plugins");
    EXPECT_EQ(settings.mods, "plugins");

    const char* short_peek[] = {"qel_usa", "--peek", "80010000"};
    command_line p = parse_command_line(3, short_peek);
    EXPECT_FALSE(p.peek);
}

TEST(settings_command_line, save_config_writes_command_line_values) {
    fresh_shell m;
    m.write("qel.ini", "scale=3\nvolume=0.75\n");
    load_ini_file("qel.ini");
    const char* argv[] = {"qel_usa", "--scale", "9", "--save-config"};
    command_line c = parse_command_line(4, argv);
    ASSERT_TRUE(c.save_config);
    ASSERT_TRUE(write_ini_file("qel.ini"));
    std::string text = m.read_file("qel.ini");
    EXPECT_NE(text.find("scale=9 "), std::string::npos);
    EXPECT_NE(text.find("volume=0.75\n"), std::string::npos);
}

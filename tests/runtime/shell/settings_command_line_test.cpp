// The command line: start-up flags, settings keys as options, paths taken
// relative to the start folder, and --save-config.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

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
    // Each argument that could not be used is kept; headless, the first is
    // the one line said (the run does not start).
    ASSERT_EQ(c.unusable.size(), 5u);
    EXPECT_EQ(c.unusable[0].said, "stray ignored: options begin with \"--\" (--help lists them)");
    EXPECT_EQ(c.unusable[1].said, "--every x: not a number; 0 is used");
    EXPECT_EQ(c.unusable[2].said, "unknown option --nonsense ignored (--help lists the options)");
    EXPECT_EQ(c.unusable[3].said, "1 ignored: options begin with \"--\" (--help lists them)");
    EXPECT_EQ(c.unusable[4].said, "option --widescreen needs a value");
    EXPECT_EQ(m.read_file("qel.log"), "settings: " + c.unusable[0].problem +
                                          "; a headless run does not start with an argument it cannot use\n");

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
    ASSERT_TRUE(write_ini_file("qel.ini", values_given::written));
    std::string text = m.read_file("qel.ini");
    EXPECT_NE(text.find("scale=9 "), std::string::npos);
    EXPECT_NE(text.find("volume=0.75\n"), std::string::npos);
}

// A value given on the command line (or the disc of --disc) overrides the
// file for that run only: saving while it still holds that value writes
// what the file had (the default where the file had none); a value changed
// since is written as it is now. The classic view's scale of 1 is not the
// user's either.
TEST(settings_command_line, a_save_keeps_the_file_s_values_of_what_the_command_line_gave_for_the_run) {
    fresh_shell m;
    m.write("qel.ini", "cue_usa=mine.cue\nscale=3\nvolume=0.75\nreverb=0\nmod.Eyeline.ipd=0.064\n");
    load_ini_file("qel.ini");
    const char* argv[] = {"qel_usa", "--scale", "2", "--volume", "0.3", "--widescreen", "0", "--reverb", "1",
                          "--cue_usa", "other.cue", "--mod.Eyeline.ipd", "0.07", "--mod.Eyeline.new", "1",
                          "--mod.Eyeline.ipd", "0.08", "--mod.Eyeline.new", "2"};  // the last of each counts
    parse_command_line(19, argv);
    setting_give_for_run("cue_usa", "/discs/demo.cue");  // --disc, given after --cue_usa
    EXPECT_EQ(settings.scale, 2);
    EXPECT_EQ(settings.cue_usa, "/discs/demo.cue");
    EXPECT_NEAR(settings.volume, 0.3f, 1e-6);

    settings.reverb = 0;  // changed in the menu, to what the file has: that is written
    toggle_classic_view();
    std::string text = ini_file_text();
    for (const char* line : {"\ncue_usa=mine.cue\n", "\nscale=3 ", "\nvolume=0.75\n", "\nwidescreen=1 ",
                             "\nreverb=0\n", "\nmod.Eyeline.ipd=0.064\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(text.find("mod.Eyeline.new"), std::string::npos) << text;
    toggle_classic_view();

    // Changed in the menu: written as it is now.
    settings.scale = 5;
    settings.volume = 0.5f;
    text = ini_file_text();
    EXPECT_NE(text.find("\nscale=5 "), std::string::npos) << text;
    EXPECT_NE(text.find("\nvolume=0.50\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ncue_usa=mine.cue\n"), std::string::npos) << text;
    // A disc chosen in the dialog (the disc given was not there) is stored.
    settings.cue_usa = "/discs/chosen.cue";
    EXPECT_NE(ini_file_text().find("\ncue_usa=/discs/chosen.cue\n"), std::string::npos);
    settings.cue_usa = "/discs/demo.cue";

    // --save-config writes every value as given.
    settings.scale = 2;
    text = ini_file_text(values_given::written);
    for (const char* line : {"\ncue_usa=/discs/demo.cue\n", "\nscale=2 ", "\nwidescreen=0 ", "\nreverb=0\n",
                             "\nmod.Eyeline.ipd=0.08\n", "\nmod.Eyeline.new=2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// Each mistake on the command line is said once, by its own message; an
// unknown option never swallows the option after it.
TEST(settings_command_line, mistakes_are_reported_once_each) {
    struct case_ {
        std::vector<const char*> args;
        const char* log;
    };
    const case_ cases[] = {
        {{"--nonsense", "--frames", "7"}, "settings: unknown option --nonsense ignored (--help lists the options)\n"},
        {{"--nonsense", "value", "--frames", "7"},
         "settings: unknown option --nonsense ignored (--help lists the options)\n"
         "settings: value ignored: options begin with \"--\" (--help lists them)\n"},
        {{"--frames", "7", "--nonsense"}, "settings: unknown option --nonsense ignored (--help lists the options)\n"},
        {{"--frames", "7", "--shots", "a\nb"}, "settings: shots: a value with control characters refused\n"},
        {{"--frames", "7", "--disc", "a\nb"}, "settings: --disc: a value with control characters refused\n"},
        {{"--frames", "7", "--peek", "1"}, "settings: option --peek needs two values\n"},
        {{"--frames", "7", "--help", "--version"}, ""},
    };
    for (const case_& c : cases) {
        fresh_shell m;
        std::vector<const char*> argv = {"qel_usa"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        parse_command_line((int)argv.size(), argv.data());
        EXPECT_EQ(settings.frames, 7) << c.log;
        EXPECT_EQ(m.read_file("qel.log"), c.log);
    }
}

// Every argument passed over and every value that does not read as given
// is said on standard error, one line each, naming it and what is used;
// nothing of it goes to standard output. The rest of the command line is
// read as before.
TEST(settings_command_line, each_argument_passed_over_or_not_read_is_one_line_on_standard_error) {
    struct case_ {
        std::vector<const char*> args;
        const char* said;
        s32 frames, scale;
    };
    const case_ cases[] = {
        {{"--frames", "abc"}, "settings: --frames abc: not a number; 0 is used\n", 0, 4},
        {{"--frames", "-5"}, "settings: --frames -5: limited to 0\n", 0, 4},
        {{"--frames", "10x"}, "settings: --frames 10x: not a number as a whole; 10 is used\n", 10, 4},
        {{"--scale", "abc"}, "settings: --scale abc: not a number; 0 is used\n", 0, 0},
        {{"--bogus", "1"},
         "settings: unknown option --bogus ignored (--help lists the options)\n"
         "settings: 1 ignored: options begin with \"--\" (--help lists them)\n",
         0, 4},
        {{"play", "--scale", "2"}, "settings: play ignored: options begin with \"--\" (--help lists them)\n", 0, 2},
        {{"-h"}, "settings: -h ignored: options begin with \"--\" (--help lists them)\n", 0, 4},
        {{"--aspect", "wide"}, "settings: --aspect wide: not an aspect ratio; 16:9 is used\n", 0, 4},
        {{"--bind_up", "87,x"}, "settings: --bind_up 87,x: not two key numbers (KEY,KEY); 87,38 is used\n", 0, 4},
        {{"--watch", "80zz"}, "settings: --watch 80zz: not a hexadecimal number; 80 is used\n", 0, 4},
        {{"--volume", "0.5dB"}, "settings: --volume 0.5dB: not a number as a whole; 0.50 is used\n", 0, 4},
        {{"--trace_fn", "0xq"}, "settings: --trace_fn 0xq: not a hexadecimal number; 0 is used\n", 0, 4},
        // Values that read say nothing.
        {{"--frames", " 12 ", "--scale", "3", "--aspect", "21:9", "--watch", "0x80", "--trace_fn", "0X8001"}, "", 12, 3},
    };
    for (const case_& c : cases) {
        fresh_shell m;
        std::vector<const char*> argv = {"qel_usa"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        parse_command_line((int)argv.size(), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, c.said) << c.args[0];
        EXPECT_EQ(out, "") << c.args[0];
        EXPECT_EQ(m.read_file("qel.log"), c.said) << c.args[0];
        EXPECT_EQ(settings.frames, c.frames) << c.args[0];
        EXPECT_EQ(settings.scale, c.scale) << c.args[0];
    }
}

// No person watches a headless run: an argument it cannot use as given is
// the one line it says (naming the argument, on standard error), wherever
// --headless stands; values that read whole and in range say nothing.
TEST(settings_command_line, a_headless_run_names_the_first_argument_it_cannot_use) {
    struct case_ {
        std::vector<const char*> args;
        const char* named;  // null: the arguments can be used
    };
    const case_ cases[] = {
        {{"--frame", "600"}, "--frame"},
        {{"600"}, "600"},
        {{"--frames", "abc"}, "--frames abc"},
        {{"--frames", "10x"}, "--frames 10x"},
        {{"--frames", "-5"}, "--frames -5"},
        {{"--frames", "-1"}, "--frames -1"},
        {{"--every", "-1"}, "--every -1"},
        {{"--width", "16385"}, "--width 16385"},
        {{"--scale", "2147483648"}, "--scale 2147483648"},
        {{"--bioslog", "2147483648"}, "--bioslog 2147483648"},
        {{"--cpu_bias", "0"}, "--cpu_bias 0"},
        {{"--trace_fn", "100000000"}, "--trace_fn 100000000"},
        {{"--watch", "80zz"}, "--watch 80zz"},
        {{"--peek", "80010000"}, "--peek"},
        {{"--scale"}, "--scale"},
        {{"--shots", "a\nb"}, "--shots"},
        {{"--disc", "a\nb"}, "--disc"},
        {{"--mod.a=b", "1"}, "--mod.a=b"},
        {{"--mod.a.b", "1\nscale=9"}, "--mod.a.b"},
        {{"--frames", "0", "--every", "0", "--width", "16384", "--scale", "2147483647", "--cpu_bias", "0.00390625",
          "--trace_fn", "ffffffff", "--mod.a.b", "1"},
         nullptr},
    };
    for (const case_& c : cases) {
        fresh_shell m;
        std::vector<const char*> argv = {"qel_usa", "--headless"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testing::internal::CaptureStderr();
        command_line line = parse_command_line((int)argv.size(), argv.data());
        const std::string errors = testing::internal::GetCapturedStderr();
        if (!c.named) {
            EXPECT_TRUE(line.unusable.empty()) << line.unusable.front().problem;
            EXPECT_EQ(errors, "");
            continue;
        }
        EXPECT_FALSE(line.unusable.empty()) << c.named;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(errors.rfind("settings: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.named), std::string::npos) << c.named << ": " << errors;
    }
    // --headless after the mistakes: the same one line, for the first.
    fresh_shell m;
    const char* argv[] = {"qel_usa", "--frame", "600", "--scale", "x", "--headless"};
    testing::internal::CaptureStderr();
    command_line line = parse_command_line(6, argv);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.unusable.size(), 3u);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("--frame "), std::string::npos) << errors;
}

// --help lists every option the parser takes and every key of the settings
// table, one line each, and each option it lists is one the parser knows.
TEST(settings_command_line, help_lists_every_option_and_key_once) {
    fresh_shell m;
    const int firmware_log_frame_before = firmware_log_frame;
    const std::string help = command_line_help();
    EXPECT_EQ(help.rfind("Usage: qel_usa [options]\n", 0), 0u) << help;
    auto listed = [&](const std::string& option) {
        size_t n = 0;
        for (size_t at = help.find("\n  --" + option + " "); at != std::string::npos;
             at = help.find("\n  --" + option + " ", at + 1))
            ++n;
        return n;
    };
    for (const char* option : {"disc", "headless", "sw", "hw", "save-config", "pcm", "peek", "bioslog", "watch",
                               "help", "version"})
        EXPECT_EQ(listed(option), 1u) << option;
    for (const setting_row& r : settings_rows()) {
        if (!r.target || (r.flags & setting_prefix)) continue;
        EXPECT_EQ(listed(r.key), 1u) << r.key;
    }
    // Every listed option read back: none is unknown to the parser.
    std::istringstream lines(help);
    std::string line;
    int options = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("  --", 0) != 0) continue;
        ++options;
        const std::string option = line.substr(2, line.find(' ', 2) - 2);
        if (option == "--save-config") continue;
        const char* argv[] = {"qel_usa", option.c_str(), "1", "2"};
        parse_command_line(4, argv);
        settings_reset();
        EXPECT_EQ(m.read_file("qel.log").find("unknown option"), std::string::npos) << option;
        EXPECT_LT(line.size(), 120u) << line;
    }
    firmware_log_frame = firmware_log_frame_before;
    EXPECT_GT(options, 80);
    // Each heading once: a key is found under the one heading of its kind.
    std::istringstream again(help);
    std::vector<std::string> headings;
    while (std::getline(again, line))
        if (line.rfind("Settings: ", 0) == 0) {
            EXPECT_EQ(std::count(headings.begin(), headings.end(), line), 0) << line;
            headings.push_back(line);
        }
    EXPECT_EQ(headings.size(), 8u);
    // What --frames 0, the default, does.
    const size_t frames = help.find("\n  --frames N ");
    ASSERT_NE(frames, std::string::npos);
    const std::string frames_line = help.substr(frames + 1, help.find('\n', frames + 1) - frames - 1);
    EXPECT_NE(frames_line.find("0, the default: never end"), std::string::npos) << frames_line;
    // The keys of the game window, the key numbers as the program reads
    // them (no other system's names) and the profiler's variable.
    for (const char* said : {"\n  Esc, F1 ", "\n  F5, F9 ", "\n  F6, F7 ", "\n  Tab ", "\n  ` (backquote) ",
                             "\n  F11, Alt+Enter ", "A-Z 65-90", "mouse buttons left 1, right 2, middle 4",
                             "\n  QEL_PROFILE=1 "})
        EXPECT_NE(help.find(said), std::string::npos) << said;
    EXPECT_EQ(help.find("Windows"), std::string::npos);
    EXPECT_FALSE(std::string(program_version()).empty());
}

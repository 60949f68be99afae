// The whole program, started as a user starts it: headless runs of test discs
// built by the project, checked by exit code and log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

struct program_run {
    int exit_code = -1;
    std::string output;  // standard output, then standard error
    std::string errors;  // standard error alone
    std::string log;     // qel.log
};

struct scratch_folder {
    fs::path path;
    scratch_folder() {
        std::string pattern = (fs::temp_directory_path() / "qel_run_XXXXXX").string();
        path = mkdtemp(pattern.data());
        // A settings file here keeps the program working in this folder.
        std::ofstream(path / "qel.ini") << "# test\n";
    }
    ~scratch_folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void write(const char* name, const std::string& text) { std::ofstream(path / name) << text; }
};

std::string disc(const char* name) { return std::string(QEL_TEST_DISC_DIR) + "/" + name + ".cue"; }

struct program_run;
// A run with a window that went on past start-up: to its frame limit, or,
// where no window can be made, to that failure.
bool went_on_to_the_window(const program_run& r, int frames);

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Runs the program from `start` (default: the scratch folder itself); its
// output and log are read from the scratch folder.
// `environment` holds "NAME=value" to set and "NAME" to unset.
program_run run(const scratch_folder& folder, std::vector<std::string> args, const std::string& program = QEL_PROGRAM,
                const fs::path& start = {}, const std::vector<std::string>& environment = {}) {
    fs::path out = folder.path / "output.txt", err = folder.path / "errors.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir((start.empty() ? folder.path : start).c_str()) != 0) _exit(120);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int error_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(error_fd, 2);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        alarm(300);  // a run that hangs fails the test instead of stopping the suite
        unsetenv("DISPLAY");
        for (const std::string& e : environment) {
            const size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    program_run r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.errors = file_text(err);
    r.output = file_text(out) + r.errors;
    r.log = file_text(folder.path / "qel.log");
    return r;
}

bool went_on_to_the_window(const program_run& r, int frames) {
    return (r.exit_code == 0 && r.log.find("\nreached frame " + std::to_string(frames) + " ") != std::string::npos) ||
           (r.exit_code == 1 && r.log.find("Could not create the game window.") != std::string::npos);
}

// The save-state program stands in for the game: it waits through the game's
// wait routine, whose native replacement is the save and load point, so its
// runs ask for the native bodies the boot would not give a foreign program.
struct native_bodies_asked {
    native_bodies_asked() { setenv("QEL_TEST_NATIVE_BODIES", "1", 1); }
    ~native_bodies_asked() { unsetenv("QEL_TEST_NATIVE_BODIES"); }
};

TEST(program, headless_run_ends_at_the_frame_limit) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("shell_frames"), "--frames", "600"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("boot: pc=80010008 sp=801ffff0\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("headless: reached frame 600, exiting\n"), std::string::npos) << r.log;
    EXPECT_NE(r.output.find("headless: reached frame 600"), std::string::npos);
}

TEST(program, guest_console_output_reaches_the_log_and_main_returning_ends_the_run) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("shell_tty"), "--frames", "600"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("[tty] hello from the guest 42\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("[tty] second line\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("guest main returned\n"), std::string::npos) << r.log;
}

TEST(program, sound_dump_and_screenshots_of_a_headless_run) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("shell_frames"), "--frames", "30", "--pcm", "sound.pcm",
                            "--shots", "shots", "--every", "10"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // 16-bit stereo at 44100 Hz for 30 frames of 1001/60000 s, give or take the last catch-up.
    auto pcm_bytes = fs::file_size(f.path / "sound.pcm");
    EXPECT_EQ(pcm_bytes % 4, 0u);
    EXPECT_NEAR((double)pcm_bytes / 4, 30 * 44100.0 * 1001 / 60000, 800) << pcm_bytes;
    int shots = 0;
    for (const auto& e : fs::directory_iterator(f.path / "shots"))
        if (e.path().extension() == ".bmp") ++shots;
    EXPECT_EQ(shots, 3) << r.log;
}

TEST(program, a_drawing_disc_gives_the_expected_screenshots) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("demo"), "--frames", "2", "--shots", "shots"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The first frame shows the test scene as drawn; the second has the moving block too.
    std::string want = file_text(fs::path(QEL_TEST_DATA_DIR) / "gpu" / "scene.bmp");
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(file_text(f.path / "shots" / "f000001.bmp") == want);
    std::string second = file_text(f.path / "shots" / "f000002.bmp");
    EXPECT_EQ(second.size(), want.size());
    EXPECT_FALSE(second == want);
}

// Headless with --hw the hardware renderer draws in an EGL surfaceless
// context; its pictures have the scale's size in the display aspect (the
// 320 x 240 display at 2x, 16:9: 853 x 480).
TEST(program, headless_hardware_renderer_writes_pictures_at_scale) {
    scratch_folder f;
    program_run r =
        run(f, {"--headless", "--hw", "--scale", "2", "--disc", disc("demo"), "--frames", "2", "--shots", "shots"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("hw renderer: 2x internal resolution (2048x1024 VRAM)"), std::string::npos) << r.log;
    const std::string picture = file_text(f.path / "shots" / "f000002.bmp");
    ASSERT_EQ(picture.size(), 54u + 2560u * 480u);
    EXPECT_NE(picture.find_first_not_of('\0', 54), std::string::npos);
    // Without --hw a headless run keeps the software renderer.
    r = run(f, {"--headless", "--disc", disc("demo"), "--frames", "1"});
    EXPECT_EQ(r.log.find("hw renderer"), std::string::npos);
    EXPECT_EQ(r.log.find("hardware renderer unavailable"), std::string::npos);
}

TEST(program, settings_file_disc_and_command_line_disc) {
    scratch_folder f;
    // cue_usa from the settings file; --disc wins over it.
    f.write("qel.ini", "cue_usa=" + disc("shell_no_boot") + "\n");
    program_run r = run(f, {"--headless", "--disc", disc("shell_frames"), "--frames", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    r = run(f, {"--headless", "--frames", "3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("This disc is not Qel: Iron Dusk (USA, VRNU-40127)."), std::string::npos) << r.log;
}

// Sheets in the spellings cue files come in start the game; a disc that cannot
// be used says why, and a pipe named by a sheet never holds start-up.
TEST(program, disc_sheets_in_every_spelling_and_the_cause_of_each_failure) {
    scratch_folder f;
    const std::string bin = file_text(std::string(QEL_TEST_DISC_DIR) + "/shell_frames.bin");
    ASSERT_EQ(bin.size() % 2352, 0u);
    f.write("game.bin", bin);
    const std::string track = "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    f.write("bom.cue", "\xef\xbb\xbf" "FILE \"game.bin\" BINARY\n" + track);
    f.write("plain.cue", "FILE game.bin BINARY\r\n" + track);
    for (const char* sheet : {"bom.cue", "plain.cue"}) {
        program_run r = run(f, {"--headless", "--disc", sheet, "--frames", "3"});
        EXPECT_EQ(r.exit_code, 0) << sheet << r.log;
    }

    struct case_ {
        const char* sheet;
        std::string text;
        std::string cause;
    };
    std::string many = "FILE \"game.bin\" BINARY\n";
    for (int i = 1; i <= 100; ++i) many += "  TRACK " + std::to_string(i) + " MODE2/2352\n";
    f.write("short.bin", bin.substr(0, 20 * 2352));
    ASSERT_EQ(mkfifo((f.path / "pipe.bin").c_str(), 0600), 0);
    const case_ cases[] = {
        {"many.cue", many, "Cannot open the disc image:\n" + (f.path / "many.cue").string() +
                               "\n(the sheet names more than 99 tracks)\n"},
        {"short.cue", "FILE \"short.bin\" BINARY\n" + track,
         "Cannot read the disc image:\n" + (f.path / "short.cue").string() + "\n(the disc image is cut short: "},
        {"pipe.cue", "FILE \"pipe.bin\" BINARY\n" + track,
         "Cannot open the disc image:\n" + (f.path / "pipe.cue").string() + "\n(" + (f.path / "pipe.bin").string() +
             " is not a file)\n"},
        {"none.cue", "REM nothing\n", "(the sheet names no track)\n"},
        // A track file or an empty file in the sheet's place.
        {"game.bin", bin, "\n(this is not a cue sheet: give the .cue file, the small text file beside the .bin track "
                          "files that names them in lines such as FILE \"qel.bin\" BINARY, TRACK 01 MODE2/2352 and "
                          "INDEX 01 00:00:00)\n"},
        {"empty.cue", "", "\n(this is not a cue sheet: give the .cue file"},
    };
    for (const case_& c : cases) {
        f.write(c.sheet, c.text);
        program_run r = run(f, {"--headless", "--disc", c.sheet});
        EXPECT_EQ(r.exit_code, 1) << c.sheet;
        EXPECT_NE(r.log.find(c.cause), std::string::npos) << c.sheet << "\n" << r.log;
        EXPECT_EQ(r.log.find("This disc is not Qel"), std::string::npos) << c.sheet;
    }
}

TEST(program, start_up_failures_end_with_code_1_and_their_message) {
    scratch_folder f;
    program_run r = run(f, {"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    // On standard error, where a run without a window shows it.
    EXPECT_EQ(r.errors.find("No disc image selected."), 0u) << r.errors;
    // The message names --disc and the settings file it means.
    const std::string ini = (fs::canonical(f.path) / "qel.ini").string();
    const std::string no_disc = "No disc image selected.\nGive one with --disc <path to .cue>, or set "
                                "cue_usa=<path to .cue> in " + ini + ".\n";
    EXPECT_NE(r.log.find(no_disc), std::string::npos) << r.log;
    // In a window, with no file dialog to show: what it needs (a headless
    // run shows none, and is not told of one). (No display here: the box
    // cannot show, the message is said all the same.)
    const std::string no_dialog = "To choose the disc in a file dialog, install zenity or kdialog.\n";
    r = run(f, {"--headless"}, QEL_PROGRAM, {}, {"PATH=/nonexistent"});
    EXPECT_EQ(r.log.find(no_dialog), std::string::npos) << r.log;
    r = run(f, {}, QEL_PROGRAM, {}, {"PATH=/nonexistent"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find(no_disc.substr(0, no_disc.size() - 1) + "\n" + no_dialog), std::string::npos) << r.log;
    // A dialog the user closed without a choice: it was there.
    f.write("zenity", "#!/bin/sh\nexit 1\n");
    fs::permissions(f.path / "zenity", fs::perms::owner_all);
    r = run(f, {}, QEL_PROGRAM, {}, {"PATH=" + f.path.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find(no_disc), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(no_dialog), std::string::npos) << r.log;
    fs::remove(f.path / "zenity");

    // A disc the settings name that is not there is said so.
    f.write("qel.ini", "cue_usa=discs/gone.cue\n");
    r = run(f, {"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("disc image not found: " + (fs::canonical(f.path) / "discs" / "gone.cue").string() +
                         " (cue_usa= in " + (fs::canonical(f.path) / "qel.ini").string() + ")\n"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("No disc image selected"), std::string::npos) << r.log;
    f.write("qel.ini", "# test\n");

    f.write("lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    r = run(f, {"--headless", "--disc", "lost.cue"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("Cannot open the disc image:\n" + (f.path / "lost.cue").string() +
                         "\n(the .bin files must be next to the .cue)\n"),
              std::string::npos)
        << r.log;

    // A disc named on the command line that is not there: no dialog, its own message.
    r = run(f, {"--disc", "nowhere.cue"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("cannot open disc image " + (f.path / "nowhere.cue").string() + "\n"), std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("No disc image selected"), std::string::npos) << r.log;

    r = run(f, {"--headless", "--disc", disc("shell_no_boot")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("This disc is not Qel: Iron Dusk (USA, VRNU-40127)."), std::string::npos) << r.log;
}

TEST(program, command_line_paths_are_taken_from_the_folder_it_was_started_in) {
    scratch_folder f;
    // The program lives in bin/ beside its settings file and is started from
    // start/, which has none: it works in bin/ but reads the user's paths from start/.
    fs::create_directories(f.path / "bin");
    fs::create_directories(f.path / "start");
    fs::copy_file(QEL_PROGRAM, f.path / "bin" / "qel_usa");
    std::ofstream(f.path / "bin" / "qel.ini") << "# settings here\n";
    fs::path start = f.path / "start";
    std::string disc_path = fs::relative(disc("demo"), start).string();
    program_run r = run(f, {"--headless", "--disc", disc_path, "--frames", "1", "--shots", "shots"},
                        (f.path / "bin" / "qel_usa").string(), start);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(start / "shots" / "f000001.bmp"));
    EXPECT_NE(file_text(f.path / "bin" / "qel.log").find("headless: reached frame 1"), std::string::npos);

    // The European build is started from the same folder, so the same arguments name the same files.
    std::ofstream(f.path / "bin" / "qel") << "#!/bin/sh\necho \"european build in $(pwd): $*\"\nexit 42\n";
    fs::permissions(f.path / "bin" / "qel", fs::perms::owner_all);
    std::string europe = fs::relative(disc("shell_europe"), start).string();
    r = run(f, {"--headless", "--disc", europe}, (f.path / "bin" / "qel_usa").string(), start);
    EXPECT_EQ(r.exit_code, 42) << r.output;
    EXPECT_NE(r.output.find("european build in " + fs::canonical(start).string() + ": --headless --disc " + europe),
              std::string::npos)
        << r.output;
}

TEST(program, guest_fault_ends_with_code_3_and_the_fatal_report) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("shell_fault"), "--frames", "600"});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.output.find("FATAL: call to bad address 1f000000"), std::string::npos) << r.output;
}

TEST(program, endless_guest_recursion_ends_with_code_3_naming_the_guest_call_stack) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("recursion"), "--frames", "600"});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.log.find("FATAL: guest stack overflow: 1024 nested calls\n"), std::string::npos) << r.log;
    size_t at = r.log.find(" guest call stack (innermost first):");
    ASSERT_NE(at, std::string::npos) << r.log;
    std::istringstream calls(r.log.substr(at + 36, r.log.find('\n', at) - at - 36));
    std::vector<std::string> entries{std::istream_iterator<std::string>(calls), {}};
    ASSERT_EQ(entries.size(), 24u) << r.log;
    for (const std::string& e : entries) EXPECT_EQ(e, entries[0]);  // the two-word function, all the way down
}

TEST(program, guest_flooding_the_gpu_still_reaches_the_frame_limit) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("gpu_flood"), "--frames", "30"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("headless: reached frame 30, exiting\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("GPU: display list cut: more work than the GPU does in 125 ms\n"), std::string::npos)
        << r.log;
}

TEST(program, input_script_reaches_the_pad_the_guest_reads) {
    scratch_folder f;
    // Cross alone is not what the program waits for; cross and up is.
    f.write("pad.txt", "10 20 CROSS\n30 40 CROSS+UP\n");
    program_run r = run(f, {"--headless", "--disc", disc("shell_pad"), "--frames", "600", "--input", "pad.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("guest main returned\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("reached frame"), std::string::npos) << r.log;

    f.write("pad.txt", "10 20 CROSS\n");
    r = run(f, {"--headless", "--disc", disc("shell_pad"), "--frames", "60", "--input", "pad.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("headless: reached frame 60, exiting\n"), std::string::npos) << r.log;
}

// --save-config writes the values given with it, and keeps every mod's
// settings of the file (no mod is loaded for it).
TEST(program, save_config_writes_the_command_line_values_without_a_disc) {
    scratch_folder f;
    std::string mod_lines = "mod.Eyeline.enabled=0\n";
    for (const char* name : {"fov", "eye_up", "crouch_drop", "eye_fwd", "scope_walk"})
        mod_lines += std::string("mod.Eyeline.") + name + "=1.250\n";
    for (const char* name : {"direct_look", "strafe", "cs_move", "scope_fov", "laser_beam", "face_view", "hide_body",
                             "clean_scope"})
        mod_lines += std::string("mod.Eyeline.") + name + "=1\n";
    f.write("qel.ini", "volume=0.75\n" + mod_lines);
    program_run r = run(f, {"--save-config", "--volume", "0.5", "--audio_latency_ms", "80"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string ini = file_text(f.path / "qel.ini");
    EXPECT_NE(ini.find("volume=0.50\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("audio_latency_ms=80\n"), std::string::npos) << ini;
    std::istringstream lines(mod_lines);
    int mods = 0;
    for (std::string line; std::getline(lines, line); ++mods)
        EXPECT_EQ(count_of(ini, "\n" + line + "\n"), 1u) << line << " in\n" << ini;
    EXPECT_EQ(mods, 14);

    // A value that cannot be used is not written over the user's own: the
    // file stays as it was and the run says which argument.
    const std::string before = file_text(f.path / "qel.ini");
    r = run(f, {"--save-config", "--scale", "abc"});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("--scale abc"), std::string::npos) << r.output;
    EXPECT_EQ(file_text(f.path / "qel.ini"), before);
}

TEST(program, european_disc_goes_to_the_european_build_when_it_is_there) {
    scratch_folder f;
    // A copy of the program with a stand-in "qel" beside it.
    fs::path program = f.path / "qel_usa";
    fs::copy_file(QEL_PROGRAM, program);
    program_run r = run(f, {"--headless", "--disc", disc("shell_europe")}, program.string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("This disc is not Qel: Iron Dusk (USA, VRNU-40127)."), std::string::npos) << r.log;

    f.write("qel", "#!/bin/sh\necho \"european build: $*\"\nexit 42\n");
    fs::permissions(f.path / "qel", fs::perms::owner_all);
    r = run(f, {"--headless", "--disc", disc("shell_europe"), "--mod.note.text", "two words"}, program.string());
    EXPECT_EQ(r.exit_code, 42) << r.output;
    EXPECT_NE(r.output.find("european build: --headless --disc " + disc("shell_europe") + " --mod.note.text two words"),
              std::string::npos)
        << r.output;

    // Through cue_usa (no --disc) the other build is never started.
    f.write("qel.ini", "cue_usa=" + disc("shell_europe") + "\n");
    r = run(f, {"--headless"}, program.string());
    EXPECT_EQ(r.exit_code, 1) << r.output;
}

}  // namespace

TEST(program, profiler_report_names_the_program_s_functions) {
    scratch_folder f;
    setenv("QEL_PROFILE", "1", 1);
    // The speed workload keeps the processor busy through its frames (the
    // demo's frames go by in its idle wait, which takes next to no time).
    program_run r = run(f, {"--headless", "--disc", disc("workload"), "--frames", "300"});
    unsetenv("QEL_PROFILE");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string report = file_text(f.path / "profile.txt");
    unsigned samples = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%u samples (1 ms) of the main thread\n", &samples), 1) << report;
    EXPECT_GT(samples, 20u) << report;
    // Lines are "percent  name"; the run's own code is named (the busiest is
    // the interpreter's), not left as "[?]".
    std::string first = report.substr(report.find('\n') + 1);
    first = first.substr(0, first.find('\n'));
    EXPECT_NE(first.find("%  "), std::string::npos) << report;
    EXPECT_EQ(first.find("%  ["), std::string::npos) << report;
    EXPECT_NE(report.find("(guest_context"), std::string::npos) << report;
    EXPECT_LE(std::count(report.begin(), report.end(), '\n'), 61);

    scratch_folder off;
    setenv("QEL_PROFILE", "0", 1);
    r = run(off, {"--headless", "--disc", disc("shell_frames"), "--frames", "10"});
    unsetenv("QEL_PROFILE");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(off.path / "profile.txt"));

    // A report that cannot be written is said at exit, after the log was
    // closed: the line is added to the run's log, which keeps its lines.
    scratch_folder blocked;
    fs::create_directory(blocked.path / "profile.txt");
    setenv("QEL_PROFILE", "1", 1);
    r = run(blocked, {"--headless", "--disc", disc("shell_frames"), "--frames", "10"});
    unsetenv("QEL_PROFILE");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("boot: pc=80010008 sp=801ffff0\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("headless: reached frame 10, exiting\nprofiler: could not write profile.txt ("),
              std::string::npos)
        << r.log;
}

// A state saved by one run of the program and loaded by the next: the second
// run goes on exactly as the first did (RAM and picture after as many frames).
TEST(program, a_state_saved_in_one_run_loads_in_the_next) {
    native_bodies_asked natives;
    scratch_folder first, second, config;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    fs::create_directory(first.path / "vid");
    fs::create_directory(second.path / "vid");
    program_run a = run(first, {"--headless", "--disc", disc("shell_states"), "--state_file", "s.qels", "--save_state_at",
                                "20", "--frames", "60", "--ramdump", "60", "--shots", "shots", "--every", "60"});
    ASSERT_EQ(a.exit_code, 0) << a.output;
    EXPECT_NE(a.log.find("/s.qels: ok"), std::string::npos) << a.log;
    fs::copy_file(first.path / "s.qels", second.path / "s.qels");
    program_run b = run(second, {"--headless", "--disc", disc("shell_states"), "--state_file", "s.qels", "--frames",
                                 "40", "--ramdump", "40", "--shots", "shots", "--every", "40"});
    if (old)
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(b.exit_code, 0) << b.output;
    EXPECT_NE(b.log.find("/s.qels: ok"), std::string::npos) << b.log;
    const std::string ram_a = file_text(first.path / "vid" / "ram000060.bin");
    ASSERT_EQ(ram_a.size(), 2u << 20);
    EXPECT_TRUE(ram_a == file_text(second.path / "vid" / "ram000040.bin"));
    const std::string picture_a = file_text(first.path / "shots" / "f000060.bmp");
    ASSERT_FALSE(picture_a.empty());
    EXPECT_TRUE(picture_a == file_text(second.path / "shots" / "f000040.bmp"));
    // And one made with another key is refused with its own message.
    fs::remove(config.path / "qel_usa" / "state.key");
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    program_run c = run(second, {"--headless", "--disc", disc("shell_states"), "--state_file", "s.qels", "--frames", "5"});
    if (old)
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_NE(c.log.find("/s.qels: this state was made by another installation"), std::string::npos) << c.log;
}

// With mods loaded the program runs with fixed addresses, so a state made
// with them loads in the next run.
TEST(program, a_state_made_with_mods_loads_in_the_next_run) {
    native_bodies_asked natives;
    scratch_folder first, second, config;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    for (const scratch_folder* f : {&first, &second}) {
        fs::create_directories(f->path / "mods");
        fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/test_mod_a.so", f->path / "mods" / "a.so");
    }
    program_run a = run(first, {"--headless", "--disc", disc("shell_states"), "--state_file", "s.qels", "--save_state_at",
                                "10", "--frames", "20"});
    ASSERT_EQ(a.exit_code, 0) << a.output;
    EXPECT_NE(a.log.find("mod: loaded mods/a.so (init=1)"), std::string::npos) << a.log;
    EXPECT_NE(a.log.find("/s.qels: ok"), std::string::npos) << a.log;
    fs::copy_file(first.path / "s.qels", second.path / "s.qels");
    program_run b = run(second, {"--headless", "--disc", disc("shell_states"), "--state_file", "s.qels", "--frames", "10"});
    if (old)
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(b.exit_code, 0) << b.output;
    EXPECT_NE(b.log.find("/s.qels: ok"), std::string::npos) << b.log;
}

namespace {

// A copy of the program in tree/bin, where neither its folder nor the parent
// holds a settings file, started from start/ (none there either).
struct program_without_settings {
    scratch_folder f;
    fs::path bin, start, program;
    program_without_settings() {
        bin = f.path / "tree" / "bin";
        start = f.path / "start";
        fs::create_directories(bin);
        fs::create_directories(start);
        program = bin / "qel_usa";
        fs::copy_file(QEL_PROGRAM, program);
    }
    program_run run_with(std::vector<std::string> args, const std::vector<std::string>& environment) {
        return run(f, std::move(args), program.string(), start, environment);
    }
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST(program, help_and_version_answer_and_touch_no_folder) {
    program_without_settings p;
    const std::vector<std::string> environment = {"XDG_DATA_HOME=" + (p.f.path / "data").string()};
    program_run r = p.run_with({"--help"}, environment);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.rfind("Usage: qel_usa [options]\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("\n  --disc FILE.cue "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  --cue_usa PATH "), std::string::npos) << r.output;
    const size_t scale = r.output.find("\n  --scale N ");
    ASSERT_NE(scale, std::string::npos) << r.output;
    EXPECT_NE(r.output.substr(scale + 1, r.output.find('\n', scale + 1) - scale).find("internal resolution multiplier"),
              std::string::npos)
        << r.output;

    r = p.run_with({"--frames", "3", "--version"}, environment);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.rfind("qel_usa ", 0), 0u) << r.output;
    EXPECT_EQ(count_of(r.output, "\n"), 1u) << r.output;

    EXPECT_FALSE(fs::exists(p.f.path / "data"));
    EXPECT_EQ(p.entries(p.bin), std::vector<std::string>{"qel_usa"});
    EXPECT_TRUE(p.entries(p.start).empty());
}

// With no settings file in the start folder, the program's folder or its
// parent, the user's files go to the user's data folder, made on first use;
// nothing is written beside the program. A settings file in the start folder
// still chooses that folder.
TEST(program, without_a_settings_file_the_user_s_files_go_to_the_data_folder) {
    struct case_ {
        const char* what;
        std::vector<std::string> environment;  // relative to the scratch folder after '='
        const char* data;                      // expected data folder, relative to the scratch folder
    };
    const case_ cases[] = {
        {"XDG_DATA_HOME", {"XDG_DATA_HOME=xdg", "HOME=home"}, "xdg/qel_usa"},
        {"HOME", {"XDG_DATA_HOME", "HOME=home"}, "home/.local/share/qel_usa"},
        {"a relative XDG_DATA_HOME is ignored", {"XDG_DATA_HOME=@rel", "HOME=home"}, "home/.local/share/qel_usa"},
    };
    for (const case_& c : cases) {
        program_without_settings p;
        std::vector<std::string> environment;
        for (const std::string& e : c.environment) {
            const size_t eq = e.find('=');
            if (eq == std::string::npos || e[eq + 1] == '@')
                environment.push_back(eq == std::string::npos ? e : e.substr(0, eq + 1) + e.substr(eq + 2));
            else
                environment.push_back(e.substr(0, eq + 1) + (p.f.path / e.substr(eq + 1)).string());
        }
        program_run r = p.run_with({"--headless", "--disc", disc("demo"), "--frames", "1"}, environment);
        EXPECT_EQ(r.exit_code, 0) << c.what << r.output;
        const fs::path data = p.f.path / c.data;
        const std::string log = file_text(data / "qel.log");
        EXPECT_NE(log.find("headless: reached frame 1"), std::string::npos) << c.what << log;
        EXPECT_NE(log.find("settings, saves and states are in " + data.string()), std::string::npos) << c.what << log;
        struct stat st;
        ASSERT_EQ(stat(data.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        // Its mods folder too, named in full where the mods are looked for.
        EXPECT_TRUE(fs::is_directory(data / "mods")) << c.what;
        const mode_t mask = umask(0);
        umask(mask);
        ASSERT_EQ(stat((data / "mods").c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << c.what << ": a folder the user can put mods into";
        EXPECT_NE(log.find("mods: none in " + data.string() + "/mods\n"), std::string::npos) << c.what << log;
        EXPECT_EQ(log.find("mods: cannot make"), std::string::npos) << c.what << log;
        r = p.run_with({"--save-config", "--scale", "3"}, environment);
        EXPECT_EQ(r.exit_code, 0) << c.what << r.output;
        EXPECT_NE(file_text(data / "qel.ini").find("scale=3 "), std::string::npos) << c.what;
        EXPECT_EQ(p.entries(p.bin), std::vector<std::string>{"qel_usa"}) << c.what;
        EXPECT_EQ(p.entries(p.bin.parent_path()), std::vector<std::string>{"bin"}) << c.what;
        EXPECT_TRUE(p.entries(p.start).empty()) << c.what;
    }

    // A settings file in the start folder wins over the data folder, and the
    // log names the folder in use.
    program_without_settings q;
    std::ofstream(q.start / "qel.ini") << "# mine\n";
    program_run r = q.run_with({"--headless", "--disc", disc("demo"), "--frames", "1"},
                               {"XDG_DATA_HOME=" + (q.f.path / "xdg").string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string log = file_text(q.start / "qel.log");
    EXPECT_NE(log.find("headless: reached frame 1"), std::string::npos);
    EXPECT_EQ(log.rfind("settings, saves and states are in " + fs::canonical(q.start).string() + " (its qel.ini)\n", 0),
              0u)
        << log;
    EXPECT_FALSE(fs::exists(q.f.path / "xdg"));

    // No disc where no settings file exists yet: the message names the one to make.
    {
        program_without_settings p;
        const fs::path data = p.f.path / "data" / "qel_usa";
        r = p.run_with({"--headless"}, {"XDG_DATA_HOME=" + (p.f.path / "data").string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.errors.find("No disc image selected.\nGive one with --disc <path to .cue>, or write the line "
                                "cue_usa=<path to .cue> into a new file " + (data / "qel.ini").string() + ".\n"),
                  std::string::npos)
            << r.errors;
        EXPECT_FALSE(fs::exists(data / "qel.ini"));
    }

    // Portable use beside the program: that folder is named.
    program_without_settings beside;
    std::ofstream(beside.bin / "qel.ini") << "# portable\n";
    r = beside.run_with({"--headless", "--disc", disc("demo"), "--frames", "1"}, {});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(file_text(beside.bin / "qel.log")
                  .find("settings, saves and states are in " + beside.bin.string() + " (its qel.ini)\n"),
              std::string::npos)
        << r.output;
}

// With no settings file and no data folder that can be used, nothing is
// written: not beside the program, not where it was started. The log stays
// on standard output, which says why; the memory card lives in memory.
TEST(program, without_a_folder_for_the_user_s_files_nothing_is_written_anywhere) {
    struct case_ {
        const char* what;
        std::vector<std::string> environment;  // "@" stands for the scratch folder
        const char* problem;                   // "@" likewise
    };
    const case_ cases[] = {
        {"neither set", {"XDG_DATA_HOME", "HOME"}, "neither XDG_DATA_HOME nor HOME is set"},
        {"a relative HOME", {"XDG_DATA_HOME", "HOME=home/u"},
         "XDG_DATA_HOME is not set, and HOME=home/u is not a full path, so it is not used"},
        {"XDG_DATA_HOME under a file", {"XDG_DATA_HOME=@/a_file/data", "HOME=@/home"}, "@/a_file is not a folder"},
        {"a read-only folder", {"XDG_DATA_HOME=@/locked/data", "HOME=@/home"},
         "cannot create @/locked/data: Permission denied"},
    };
    for (const case_& c : cases) {
        if (geteuid() == 0 && std::string(c.what) == "a read-only folder") continue;  // root writes anyway
        program_without_settings p;
        auto at = [&](std::string text) {
            for (size_t i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, p.f.path.string());
            return text;
        };
        p.f.write("a_file", "x");
        fs::create_directories(p.f.path / "locked");
        fs::permissions(p.f.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        std::vector<std::string> environment;
        for (const std::string& e : c.environment) environment.push_back(at(e));
        // An old log and card where it starts are not someone's to touch.
        fs::create_directories(p.start / "saves");
        std::ofstream(p.start / "qel.log") << "old log\n";
        std::ofstream(p.start / "saves" / "card1.mcd") << "old card";
        program_run r = p.run_with({"--headless", "--disc", disc("demo"), "--frames", "30"}, environment);
        fs::permissions(p.f.path / "locked", fs::perms::owner_all);
        EXPECT_EQ(r.exit_code, 0) << c.what << r.output;
        EXPECT_NE(r.errors.find("no folder for the user's files (" + at(c.problem) +
                                "): nothing is written (no qel.log, saves or states), the memory card is kept in "
                                "memory for this run\n"),
                  std::string::npos)
            << c.what << r.output;
        EXPECT_EQ(count_of(r.errors, "log: qel.log is not written (the program has no folder for its files); the log "
                                     "goes to standard output only\n"),
                  1u)
            << c.what << r.output;
        EXPECT_NE(r.output.find("memcard: new empty card, kept in memory only"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("headless: reached frame 30"), std::string::npos) << c.what;
        EXPECT_EQ(p.entries(p.bin), std::vector<std::string>{"qel_usa"}) << c.what;
        EXPECT_EQ(p.entries(p.start), (std::vector<std::string>{"qel.log", "saves"})) << c.what;
        EXPECT_EQ(file_text(p.start / "qel.log"), "old log\n") << c.what;
        EXPECT_EQ(p.entries(p.start / "saves"), std::vector<std::string>{"card1.mcd"}) << c.what;
        EXPECT_EQ(file_text(p.start / "saves" / "card1.mcd"), "old card") << c.what;

        r = p.run_with({"--save-config"}, environment);
        EXPECT_EQ(r.exit_code, 1) << c.what << r.output;
        EXPECT_NE(r.errors.find("settings: could not write " + p.start.string() +
                                "/qel.ini (the program has no folder for its files)\n"),
                  std::string::npos)
            << c.what << r.output;
        EXPECT_FALSE(fs::exists(p.start / "qel.ini")) << c.what;
    }
}

// --shots makes every folder it needs, or ends at once naming the one it could not make.
TEST(program, shots_folder_is_made_with_its_parents_or_the_run_ends_saying_why) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("demo"), "--frames", "1", "--shots", "a/b/c"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(f.path / "a" / "b" / "c" / "f000001.bmp"));

    f.write("taken", "a file");
    r = run(f, {"--headless", "--disc", disc("demo"), "--frames", "1", "--shots", "taken/shots"});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const std::string folder = fs::canonical(f.path).string();
    EXPECT_NE(r.log.find("cannot make the screenshot folder " + folder + "/taken/shots (" + folder +
                         "/taken is not a folder)\n"),
              std::string::npos)
        << r.log;

    // A folder the pictures cannot be written in: said once on standard
    // error, and the run ends with code 1 (not a line a frame and code 0).
    // A folder where the first picture goes stands in for a folder the user
    // may not write, which root writes anyway.
    fs::create_directories(f.path / "blocked" / "f000001.bmp");
    fs::create_directories(f.path / "locked");
    fs::permissions(f.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    for (const char* shots : {"blocked", "locked"}) {
        if (geteuid() == 0 && std::string(shots) == "locked") continue;
        r = run(f, {"--headless", "--disc", disc("demo"), "--frames", "5", "--shots", shots});
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_EQ(count_of(r.output, "could not write"), 1u) << r.output;
        EXPECT_EQ(count_of(r.errors, "GPU: could not write " + folder + "/" + shots + "/f000001.bmp ("), 1u)
            << r.errors;
        EXPECT_FALSE(fs::exists(f.path / shots / "f000002.bmp"));
    }
    fs::permissions(f.path / "locked", fs::perms::owner_all);
}

// A mod is named before it starts, so one that crashes there is named in the
// fatal error; and with a mod present (the program then starts itself again
// with fixed addresses) each start-up line is said once.
TEST(program, mods_are_named_as_they_start_and_start_up_lines_are_said_once) {
    scratch_folder f;
    fs::create_directories(f.path / "mods");
    fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/test_mod_a.so", f.path / "mods" / "a.so");
    program_run r = run(f, {"--headless", "--disc", disc("shell_frames"), "--frames", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(count_of(r.output, "mod: loading mods/a.so\n"), 1u) << r.output;
    EXPECT_EQ(count_of(r.output, "settings, saves and states are in "), 1u) << r.output;
    EXPECT_EQ(count_of(r.output, "mods: 1 in " + (fs::canonical(f.path) / "mods").string() + "\n"), 1u) << r.output;
    // A mistake on the command line (said, in a run with a window) is said once too.
    r = run(f, {"--disc", disc("shell_frames"), "--frames", "3", "--nonsense", "x"});
    EXPECT_TRUE(went_on_to_the_window(r, 3)) << r.output;
    EXPECT_EQ(count_of(r.errors, "settings: unknown option --nonsense"), 1u) << r.output;
    EXPECT_EQ(count_of(r.log, "settings: unknown option --nonsense"), 1u) << r.log;
    // A mods folder that cannot be made is said, and the run goes on.
    f.write("taken", "a file");
    r = run(f, {"--headless", "--disc", disc("shell_frames"), "--frames", "3", "--mods", "taken"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(count_of(r.output, "mods: cannot make the folder " + (fs::canonical(f.path) / "taken").string() +
                                     " (Not a directory)\n"),
              1u)
        << r.output;

    fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/test_mod_faults.so", f.path / "mods" / "b.so");
    r = run(f, {"--headless", "--disc", disc("shell_frames"), "--frames", "3"});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.log.find("mod: loading mods/b.so\n[mod] about to fail\nFATAL: mod mods/b.so crashed while starting: "
                         "signal 11 "),
              std::string::npos)
        << r.log;
}

// No person watches a headless run: an argument it cannot use (an unknown
// option, a word without "--", a value that does not read whole or lies out
// of range) ends start-up with code 1 and one line on standard error naming
// it; nothing runs and no picture is written.
TEST(program, a_headless_run_with_an_argument_it_cannot_use_does_not_start) {
    struct case_ {
        std::vector<std::string> args;
        const char* named;
    };
    const case_ cases[] = {
        {{"--frame", "600"}, "unknown option --frame"},
        {{"--frames", "abc"}, "--frames abc"},
        {{"--frames", "-5"}, "--frames -5"},
        {{"--frames", "10x"}, "--frames 10x"},
        {{"--frames", "3", "shots"}, "shots"},
        {{"--frames", "3", "--every", "-2"}, "--every -2"},
    };
    for (const case_& c : cases) {
        scratch_folder f;
        std::vector<std::string> args = {"--headless", "--disc", disc("demo"), "--shots", "pictures"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_run r = run(f, args);
        EXPECT_EQ(r.exit_code, 1) << c.named << "\n" << r.output;
        EXPECT_EQ(count_of(r.errors, "\n"), 1u) << r.errors;
        EXPECT_NE(r.errors.find(c.named), std::string::npos) << c.named << ": " << r.errors;
        EXPECT_EQ(r.log.find("boot:"), std::string::npos) << r.log;
        EXPECT_FALSE(fs::exists(f.path / "pictures")) << c.named;
    }
}

// With a window a person is there: every argument the program passes over,
// and every value that does not read, is one line on standard error; the run
// goes on with the rest.
TEST(program, command_line_mistakes_are_said_on_standard_error_in_a_run_with_a_window) {
    scratch_folder f;
    program_run r = run(f, {"stray", "-h", "--disc", disc("demo"), "--bogus", "1", "--frames", "2x", "--scale", "abc"});
    EXPECT_TRUE(went_on_to_the_window(r, 2)) << r.output;
    for (const char* said : {"settings: stray ignored: options begin with \"--\" (--help lists them)\n",
                             "settings: -h ignored: options begin with \"--\" (--help lists them)\n",
                             "settings: unknown option --bogus ignored (--help lists the options)\n",
                             "settings: 1 ignored: options begin with \"--\" (--help lists them)\n",
                             "settings: --frames 2x: not a number as a whole; 2 is used\n",
                             "settings: --scale abc: not a number; 0 is used\n"}) {
        EXPECT_EQ(count_of(r.errors, said), 1u) << said << r.errors;
        EXPECT_EQ(count_of(r.output, said), 1u) << "not on standard output too: " << said;
    }
}

// A save or load the disc's program never reaches the safe point for is
// said after a second of frames, in the log (a notice in a window).
TEST(program, a_state_request_the_disc_never_serves_says_so_after_a_second) {
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("demo"), "--state_file", "s.qels", "--frames", "70"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string folder = fs::canonical(f.path).string();
    EXPECT_EQ(count_of(r.log, "load state " + folder + "/s.qels: waiting: the game has not reached its safe point (its "
                              "wait for the vertical blank) within a second; the state is loaded when it does\n"),
              1u)
        << r.log;
}

// A mod that faults after its start, here in its per-frame callback, ends
// the run as a fatal error naming it and the entry, not as a crash; so does
// one whose own recursion there runs into the guard page of the guest's
// stack, on which the callbacks run (not the guest's overflow).
TEST(program, a_mod_faulting_in_its_per_frame_callback_is_named) {
    struct case_ {
        const char* library;
        const char* report;
    };
    const case_ cases[] = {
        {"test_mod_frame_faults.so", "FATAL: mod mods/f.so crashed while in its per-frame callback: signal 11 "},
#if !QEL_SANITIZE  // AddressSanitizer ends a recursion itself
        {"test_mod_frame_overflows.so", "FATAL: mod mods/f.so crashed while in its per-frame callback: stack overflow "
                                        "(guard page of stack slot 0 reached), signal 11 "},
#endif
    };
    for (const case_& c : cases) {
        scratch_folder f;
        fs::create_directories(f.path / "mods");
        fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/" + c.library, f.path / "mods" / "f.so");
        program_run r = run(f, {"--headless", "--disc", disc("shell_frames"), "--frames", "5"});
        EXPECT_EQ(r.exit_code, 3) << r.output;
        EXPECT_NE(r.log.find(c.report), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("guest stack overflow"), std::string::npos) << r.log;
    }
}

// A state load refused at start-up is in the log with its cause.
TEST(program, a_refused_state_load_is_logged_with_its_cause) {
    native_bodies_asked natives;
    scratch_folder f, config;
    fs::create_directories(config.path / "qel_usa");
    std::ofstream(config.path / "qel_usa" / "state.key").flush();  // empty
    f.write("s.qels", "QELS");
    program_run r = run(f, {"--headless", "--disc", disc("shell_states"), "--state_file", "s.qels", "--frames", "5"},
                        QEL_PROGRAM, {}, {"XDG_CONFIG_HOME=" + config.path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.log.find("/s.qels: refused: the undo state states/undo.qels could not be written (cannot read the "
                         "save state key (it is empty))\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("save state: cannot read the key " + (config.path / "qel_usa" / "state.key").string() +
                         " (it is empty)"),
              std::string::npos)
        << r.log;
}

// The self-check of a headless run: the disc stands in for the game with
// routines written from the descriptions of two of its functions, which
// match their native bodies; the run ends as usual and leaves the report and
// the log's summary. Without the setting there is no report.
TEST(program, a_self_checked_run_ends_normally_with_its_report) {
    native_bodies_asked natives;
    scratch_folder f;
    program_run r = run(f, {"--headless", "--disc", disc("self_check"), "--frames", "10", "--self_check", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string report = file_text(f.path / "self_check.txt");
    EXPECT_NE(report.find("800a2030 angle_difference: checked 3, matched 3, differ 0, not compared 0\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("800adff0 str_length: checked 3, matched 3, differ 0, not compared 0\n"), std::string::npos)
        << report;
    EXPECT_NE(r.log.find("self check (first 3 calls of each native function): 2 functions, 6 calls checked, "
                         "6 matched, 0 differ (0 functions), 0 not compared; report in self_check.txt\n"),
              std::string::npos)
        << r.log;
    EXPECT_GT(r.log.find("; report in self_check.txt"), r.log.find("headless: reached frame 10, exiting"));

    scratch_folder plain;
    r = run(plain, {"--headless", "--disc", disc("self_check"), "--frames", "10"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(plain.path / "self_check.txt"));
    EXPECT_EQ(r.log.find("self check"), std::string::npos) << r.log;
}

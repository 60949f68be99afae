// The program itself loads eyeline.so from its mods folder and starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/kernel/address_map.h"
#include "mods/eyeline/eyeline.h"
#include "tests/mods/eyeline/fake_host.h"
#include "runtime/core/function_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fresh_machine.h"

namespace fs = std::filesystem;

namespace {

// The plug-in starts (init=1) when every function it must hook has a
// recompiled body in this program; the first that has none is named.
u32 first_required_function_missing() {
    fresh_machine m;
    const u32 required[] = {EU_CAMERA_CONTROL,          EU_WORLD_RENDER_DRAW, EU_HELD_WEAPON_UPDATE,
                            EU_PLAYER_AIM_POSE_UPDATE,  EU_CHARACTER_MOTION_GROUND, EU_GAME_FRAME_DRAW,
                            EU_CHARACTER_MOTION_MOVE,   EU_PLAYER_MOVE_STEP,  EU_WORLD_RENDER_UPDATE};
    const std::vector<function_table_row>& table = main_function_table();
    for (u32 european : required) {
        const u32 address = pal_to_us_address(european);
        bool found = false;
        for (const function_table_row& row : table) found = found || row.address == address;
        if (!found) return address;
    }
    return 0;
}

}  // namespace

TEST(eyeline_program, loads_the_plug_in_from_its_mods_folder_and_starts_it) {
    std::string pattern = (fs::temp_directory_path() / "qel_eyeline_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // A settings file keeps the program's files in this folder, mods/ among them.
    std::ofstream(folder / "qel.ini") << "# eyeline run\n";
    fs::create_directories(folder / "mods");
    fs::copy_file(eyeline_plugin_path(), folder / "mods" / "eyeline.so");

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(120);
        int fd = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        alarm(300);  // a run that hangs fails the test instead of stopping the suite
        const std::string disc = std::string(QEL_TEST_DISC_DIR) + "/demo.cue";
        execl(QEL_PROGRAM, QEL_PROGRAM, "--headless", "--disc", disc.c_str(), "--frames", "30", (char*)nullptr);
        _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string output = file_text(folder / "output.txt"), log = file_text(folder / "qel.log");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const u32 missing = first_required_function_missing();
    if (missing == 0) {
        EXPECT_NE(log.find("mod: loaded mods/eyeline.so (init=1)"), std::string::npos) << log;
        EXPECT_EQ(log.find("is not a recompiled function"), std::string::npos) << log;
    } else {
        char said[80];
        std::snprintf(said, sizeof said, "hook_set: %08x is not a recompiled function\n", missing);
        EXPECT_NE(log.find(std::string(said) + "mod: loaded mods/eyeline.so (init=0)"), std::string::npos) << log;
    }
}

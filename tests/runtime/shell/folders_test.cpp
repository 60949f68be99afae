// Folders made with every folder above them, and what stands in the way said.
#include "runtime/shell/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/fresh_machine.h"

namespace fs = std::filesystem;

TEST(folders, made_with_their_parents_or_the_part_in_the_way_named) {
    fresh_machine m;
    const std::string root = m.folder.string();
    std::ofstream(m.folder / "file") << "x";
    fs::create_directories(m.folder / "there" / "already");
    struct case_ {
        std::string path;
        bool made;
        std::string problem;
    };
    const case_ cases[] = {
        {root + "/a/b/c", true, ""},
        {"rel/x/y", true, ""},  // relative to the current folder
        {root + "/there/already", true, ""},
        {root + "/there//double/", true, ""},
        {root + "/file", false, root + "/file is not a folder"},
        {root + "/file/below", false, root + "/file is not a folder"},
        {root + "/there/already/file_then/x", true, ""},
        {"", false, "no folder named"},
        // A folder the system refuses to make (the process table takes none).
        {"/proc/qel_folders_test/x", false, "cannot create /proc/qel_folders_test: No such file or directory"},
    };
    for (const case_& c : cases) {
        std::string problem = "stale";
        EXPECT_EQ(folders_make(c.path, 0755, problem), c.made) << c.path;
        EXPECT_EQ(problem, c.problem) << c.path;
        if (c.made) { EXPECT_TRUE(fs::is_directory(c.path)) << c.path; }
    }
    // New folders take the mode asked for.
    std::string problem;
    ASSERT_TRUE(folders_make(root + "/private/inner", 0700, problem));
    struct stat st;
    ASSERT_EQ(stat((root + "/private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Folders named to the user in full: a relative name is taken from the
// current folder, without "./" before it or '/' after it.
TEST(folders, a_relative_name_is_shown_from_the_current_folder) {
    fresh_machine m;
    const std::string here = fs::current_path().string();
    const struct {
        std::string path, want;
    } cases[] = {
        {"mods", here + "/mods"},       {"./mods", here + "/mods"},   {"mods/", here + "/mods"},
        {"m/", here + "/m"},
        {"a/b//", here + "/a/b"},       {".", here},                  {"", here},
        {"/opt/qel/mods", "/opt/qel/mods"}, {"/opt/qel/mods/", "/opt/qel/mods"}, {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(full_path(c.path), c.want) << c.path;
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(full_path("mods"), "/mods");
    ASSERT_EQ(chdir(here.c_str()), 0);
}

#include "runtime/core/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/fresh_machine.h"

// What stands under a new file's name: a file or link gives way (the link's
// target is untouched), anything else is left alone and the creation fails.
TEST(safe_file, a_new_file_replaces_files_and_links_only) {
    fresh_machine m;
    FILE* target = std::fopen("target", "w");
    std::fputs("keep", target);
    std::fclose(target);
    std::filesystem::create_symlink(std::filesystem::absolute("target"), "link");
    std::filesystem::create_symlink("dangling_target", "dangling");
    std::filesystem::copy_file("target", "plain");
    for (const char* name : {"link", "dangling", "plain"}) {
        FILE* f = file_open_new(name);
        ASSERT_TRUE(f) << name;
        std::fputs("new", f);
        std::fclose(f);
        EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
        EXPECT_EQ(m.read_file(name), "new") << name;
    }
    EXPECT_EQ(m.read_file("target"), "keep");
    EXPECT_FALSE(std::filesystem::exists("dangling_target"));

    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    std::filesystem::create_directory("folder");
    for (const char* name : {"pipe", "folder"}) {
        EXPECT_EQ(file_create_new(name, 0600), -1) << name;
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_fifo("pipe"));

    // Appending refuses a link.
    std::filesystem::create_symlink(std::filesystem::absolute("target"), "log_link");
    EXPECT_EQ(file_open_append("log_link"), nullptr);
    EXPECT_EQ(m.read_file("target"), "keep");
}

// With the program's own files refused, nothing is made, replaced or removed
// by a relative name; a full path (the user's own) still is.
TEST(safe_file, refused_own_files_touch_nothing_in_the_working_folder) {
    fresh_machine m;
    std::FILE* f = std::fopen("old.txt", "w");
    std::fputs("old", f);
    std::fclose(f);
    const std::string full = (std::filesystem::current_path() / "full.txt").string();
    own_files_refused = true;
    errno = 0;
    EXPECT_EQ(file_open_new("new.txt"), nullptr);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(file_open_append("old.txt"), nullptr);
    const char bytes[] = "new";
    EXPECT_FALSE(file_replace("old.txt", bytes, 3, 0644));
    EXPECT_EQ(file_remove("old.txt"), -1);
    EXPECT_EQ(folder_create("states", 0777), -1);
    EXPECT_STREQ(file_error_text(EROFS), "the program has no folder for its files");
    EXPECT_TRUE(file_replace(full.c_str(), bytes, 3, 0644));
    own_files_refused = false;
    EXPECT_STREQ(file_error_text(EROFS), std::strerror(EROFS));
    EXPECT_EQ(m.read_file("old.txt"), "old");
    EXPECT_EQ(m.read_file("full.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists("new.txt"));
    EXPECT_FALSE(std::filesystem::exists("states"));

    // Not refused: a folder is made once, a file in its place is no folder.
    EXPECT_EQ(folder_create("states", 0777), 0);
    EXPECT_EQ(folder_create("states", 0777), 0);
    EXPECT_EQ(folder_create("old.txt", 0777), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(file_remove("old.txt"), 0);
    EXPECT_EQ(file_remove("old.txt"), 0) << "a missing file is no error";
}

#include "runtime/core/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/adpcm_tools.h"
#include "tests/support/file_bytes.h"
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
    EXPECT_FALSE(file_copy("old.txt", "copy.txt", 0644));
    EXPECT_FALSE(file_rename_new("old.txt", "renamed.txt"));
    EXPECT_EQ(file_remove("old.txt"), -1);
    EXPECT_EQ(folder_create("states", 0777), -1);
    EXPECT_STREQ(file_error_text(EROFS), "the program has no folder for its files");
    EXPECT_TRUE(file_replace(full.c_str(), bytes, 3, 0644));
    EXPECT_FALSE(file_rename_new(full.c_str(), "renamed.txt")) << "into the working folder";
    own_files_refused = false;
    EXPECT_STREQ(file_error_text(EROFS), std::strerror(EROFS));
    EXPECT_EQ(m.read_file("old.txt"), "old");
    EXPECT_EQ(m.read_file("full.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists("new.txt"));
    EXPECT_FALSE(std::filesystem::exists("copy.txt"));
    EXPECT_FALSE(std::filesystem::exists("renamed.txt"));
    EXPECT_FALSE(std::filesystem::exists("states"));

    // Not refused: a folder is made once, a file in its place is no folder.
    EXPECT_EQ(folder_create("states", 0777), 0);
    EXPECT_EQ(folder_create("states", 0777), 0);
    EXPECT_EQ(folder_create("old.txt", 0777), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(file_remove("old.txt"), 0);
    EXPECT_EQ(file_remove("old.txt"), 0) << "a missing file is no error";
}

namespace {
file_step copy_fault_step;
int copy_fault_error;
}  // namespace

// A copy is the whole file (longer than one read) under a new name that
// never follows a link; a copy that fails at any step leaves nothing behind.
// A new name is given only while no file has it.
TEST(safe_file, a_copy_is_whole_or_absent_and_a_new_name_replaces_nothing) {
    fresh_machine m;
    std::vector<u8> original(200000);
    for (size_t i = 0; i < original.size(); ++i) original[i] = (u8)(i * 7 + i / 256);
    write_bytes("card", original);
    write_bytes("target", {1, 2, 3});
    std::filesystem::create_symlink(std::filesystem::absolute("target"), "copy");
    ASSERT_TRUE(file_copy("card", "copy", 0644));
    EXPECT_FALSE(std::filesystem::is_symlink("copy"));
    EXPECT_EQ(file_bytes("copy"), original);
    EXPECT_EQ(file_bytes("target"), (std::vector<u8>{1, 2, 3}));

    for (file_step step : {file_step::create, file_step::write, file_step::sync}) {
        copy_fault_step = step;
        file_fault = [](file_step s) { return s == copy_fault_step ? ENOSPC : 0; };
        errno = 0;
        EXPECT_FALSE(file_copy("card", "failed", 0644)) << (int)step;
        EXPECT_EQ(errno, ENOSPC) << (int)step;
        file_fault = nullptr;
        EXPECT_FALSE(std::filesystem::exists("failed")) << (int)step;
        EXPECT_EQ(file_bytes("card"), original) << (int)step;
    }
    errno = 0;
    EXPECT_FALSE(file_copy("missing", "failed", 0644));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::filesystem::exists("failed"));

    EXPECT_FALSE(file_rename_new("copy", "target"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(file_bytes("target"), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(file_bytes("copy"), original);
    ASSERT_TRUE(file_rename_new("copy", "kept"));
    EXPECT_FALSE(std::filesystem::exists("copy"));
    EXPECT_EQ(file_bytes("kept"), original);

    // A file system without the no-replace rename (EINVAL): the same through
    // a new link; other failures are the rename's.
    std::string name = "kept";
    for (int error : {EACCES, EINVAL}) {
        copy_fault_error = error;
        file_fault = [](file_step s) { return s == file_step::rename ? copy_fault_error : 0; };
        EXPECT_FALSE(file_rename_new(name.c_str(), "target")) << error;
        EXPECT_EQ(errno, error == EINVAL ? EEXIST : error);
        EXPECT_EQ(file_bytes("target"), (std::vector<u8>{1, 2, 3}));
        const bool moved = file_rename_new(name.c_str(), "moved");
        file_fault = nullptr;
        EXPECT_EQ(moved, error == EINVAL) << error;
        if (moved) {
            EXPECT_FALSE(std::filesystem::exists(name));
            name = "moved";
        }
        EXPECT_EQ(file_bytes(name), original) << error;
    }
}

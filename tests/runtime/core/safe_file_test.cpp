#include "runtime/core/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

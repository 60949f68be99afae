// Start-up's own rules: the error box's lines, and why there is no data
// folder. (The whole program's start-up is tried in program_test.cpp.)
#include "runtime/shell/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Sets or unsets one variable for a test and puts the old value back.
struct variable_set {
    std::string name, old;
    bool had;
    variable_set(const char* n, const char* value) : name(n) {
        const char* was = std::getenv(n);
        had = was != nullptr;
        if (had) old = was;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~variable_set() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

}  // namespace

// The box shows each line whole: long ones are broken at blanks, a word longer
// than the line (a path) stands alone, and the text's own lines stay.
TEST(app, error_box_lines_are_broken_at_blanks) {
    const std::string path = "/home/someone/.local/share/qel_usa/a_folder_with_a_long_name/qel.ini";
    const struct {
        std::string text, want;
    } cases[] = {
        {"ab cd efg", "ab cd efg"},                    // 9: just fits
        {"aaaa bbbb cccc", "aaaa bbbb\ncccc"},          // 9 fit, the blank and 4 more do not
        {"aaaa bbbbb cccc", "aaaa\nbbbbb\ncccc"},      // 10 is past the line
        {"aaaa bbbb\ncc dd", "aaaa bbbb\ncc dd"},      // the text's own line break
        {"a " + path + " b", "a\n" + path + "\nb"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(error_box_lines(c.text, 9), c.want) << c.text;
    // Every line of a start-up message in the box is at most the box's width,
    // but for a word longer than that.
    const std::string shown =
        error_box_lines(message_no_disc("/home/someone/.local/share/qel_usa/qel.ini", false, true), error_box_width);
    std::istringstream lines(shown);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), error_box_width) << line;
    EXPECT_GE(count, 4) << shown;
}

// A relative value is no folder: said as it is, not as if it were unset.
// The folder of the program (its settings file may sit beside it): a
// program in the root folder has the root as its folder.
TEST(app, the_folder_of_a_path_keeps_its_leading_slash) {
    EXPECT_EQ(folder_of("/opt/qel/qel_usa"), "/opt/qel");
    EXPECT_EQ(folder_of("/qel_usa"), "/");
}

TEST(app, the_missing_data_folder_says_which_variable_is_not_usable) {
    const struct {
        const char *data, *home, *want;
    } cases[] = {
        {nullptr, nullptr, "neither XDG_DATA_HOME nor HOME is set"},
        {"", "", "neither XDG_DATA_HOME nor HOME is set"},
        {nullptr, "home/u", "XDG_DATA_HOME is not set, and HOME=home/u is not a full path, so it is not used"},
        {"share", nullptr, "XDG_DATA_HOME=share is not a full path, so it is not used, and HOME is not set"},
        {"share", "home/u",
         "XDG_DATA_HOME=share is not a full path, so it is not used, and HOME=home/u is not a full path, so it is "
         "not used"},
    };
    for (const auto& c : cases) {
        variable_set data("XDG_DATA_HOME", c.data), home("HOME", c.home);
        EXPECT_EQ(user_data_folder(), "") << c.want;
        EXPECT_EQ(user_data_folder_problem(), c.want);
    }
    variable_set data("XDG_DATA_HOME", "share"), home("HOME", "/home/u");
    EXPECT_EQ(user_data_folder(), "/home/u/.local/share/qel_usa");
}

// Every scratch folder of a run of the test binary lies in one folder of its
// own, made when the tests start and removed when they end. A death test's
// child (a fresh copy of the binary) ends inside its test, by exit() or
// _exit(), and never removes the folders it made; it inherits TMPDIR, so
// they are in this folder too.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct one_temporary_folder : testing::Environment {
    std::string made;
    std::string previous;
    bool had_previous = false;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel_tests_XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        made = pattern;
        if (const char* before = std::getenv("TMPDIR")) {
            previous = before;
            had_previous = true;
        }
        setenv("TMPDIR", made.c_str(), 1);
    }

    void TearDown() override {
        if (made.empty()) return;
        if (had_previous)
            setenv("TMPDIR", previous.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new one_temporary_folder);

}  // namespace

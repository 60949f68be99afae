// Death tests run in a freshly started copy of the test binary rather than in
// a fork of the running one. A fork keeps only the forking thread: the
// software OpenGL driver's worker threads are gone in the child, and its exit
// handlers then wait for them forever whenever a test ends the program with
// exit() after a renderer was opened earlier in the same process.
#include <gtest/gtest.h>

namespace {
// Set when the tests start, after the flags are parsed: a value stored during
// static initialisation could be overwritten by the flag's own initialiser.
struct threadsafe_death_tests : testing::Environment {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new threadsafe_death_tests);
}  // namespace

#include "runtime/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/core/safe_file.h"
#include "tests/support/fresh_machine.h"

namespace {
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
}  // namespace

// A guest stuck on one faulting instruction logs its line a bounded number of
// times, and the log file stops at its size limit.
TEST(log, repeated_lines_are_bounded_and_the_file_is_capped) {
    fresh_machine m;
    for (int i = 0; i < 1000; ++i) log_printf("GTE: unknown op %07x\n", 0x1234567);
    for (int i = 0; i < 30; ++i) log_printf("line %d\n", i);
    std::string log = m.read_file("qel.log");
    EXPECT_EQ(count_of(log, "GTE: unknown op 1234567\n"), log_repeat_limit);
    EXPECT_EQ(count_of(log, "log: the line above was written 20 times; it is not logged again\n"), 1u);
    EXPECT_NE(log.find("line 29\n"), std::string::npos) << "other lines go on";

    const u64 limit = log_file_limit;
    log_file_limit = 4096;
    log_close();
    std::string line(99, 'x');
    for (int i = 0; i < 100; ++i) log_printf("%03d %s\n", i, line.c_str());
    log_file_limit = limit;
    log = m.read_file("qel.log");
    EXPECT_LE(log.size(), 4096u + 200);
    EXPECT_NE(log.find("log: qel.log reached its size limit; later lines go to standard output only\n"),
              std::string::npos);
    EXPECT_EQ(log.find("099 "), std::string::npos);
}

// A line longer than the line buffer is cut and keeps its line end, so the
// next line starts a line of its own.
TEST(log, a_line_longer_than_the_buffer_keeps_its_end) {
    fresh_machine m;
    const std::string text(3000, 'y');
    log_printf("%s\n", text.c_str());
    log_printf("next\n");
    log_printf("%s", text.c_str());  // no line end of its own: none is added
    const std::string log = m.read_file("qel.log");
    ASSERT_EQ(log.size(), size_t(log_line_size - 1) + 5 + size_t(log_line_size - 1)) << log.size();
    std::string cut(log_line_size - 1, 'y');
    cut.back() = '\n';
    EXPECT_EQ(log.substr(0, log_line_size - 1), cut);
    EXPECT_EQ(log.substr(log_line_size - 1, 5), "next\n");
    EXPECT_EQ(log.back(), 'y');
}

// What the user must see goes to standard error (and the file), the rest to
// standard output; a log file that cannot be made is said once on standard
// error, and the lines still reach standard output.
TEST(log, error_lines_go_to_standard_error_and_a_missing_file_is_said_once) {
    fresh_machine m;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log_printf("to the output\n");
    log_error("to the errors\n");
    std::string out = testing::internal::GetCapturedStdout(), errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "to the output\n");
    EXPECT_EQ(errors, "to the errors\n");
    EXPECT_EQ(m.read_file("qel.log"), "to the output\nto the errors\n");

    // A folder in the log file's place: it cannot be made.
    log_close();
    std::filesystem::remove("qel.log");
    std::filesystem::create_directory("qel.log");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log_printf("first\n");
    log_printf("second\n");
    out = testing::internal::GetCapturedStdout();
    errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "first\nsecond\n");
    EXPECT_EQ(errors, "log: cannot write qel.log in " + std::filesystem::current_path().string() +
                          " (File exists); the log goes to standard output only\n");

    // Where the program has no folder for its files, that is the reason given.
    log_close();
    own_files_refused = true;
    testing::internal::CaptureStderr();
    log_printf("third\n");
    log_printf("fourth\n");
    errors = testing::internal::GetCapturedStderr();
    own_files_refused = false;
    EXPECT_EQ(errors, "log: qel.log is not written (the program has no folder for its files); the log goes to "
                      "standard output only\n");
}

// A line after the log was closed (a report at exit) is added to the run's
// log, never starts it again; the file's limit still counts what it holds.
TEST(log, a_line_after_the_close_is_added_to_the_run_s_log) {
    fresh_machine m;
    log_printf("during the run\n");
    log_close();
    log_printf("at exit\n");
    log_close();
    EXPECT_EQ(m.read_file("qel.log"), "during the run\nat exit\n");

    const u64 limit = log_file_limit;
    log_file_limit = 40;
    log_printf("a late line that would pass the limit\n");
    log_close();
    log_printf("and another\n");
    log_file_limit = limit;
    EXPECT_EQ(m.read_file("qel.log"), "during the run\nat exit\n"
                                      "log: qel.log reached its size limit; later lines go to standard output only\n");

    // Where the run's file is gone, the line makes a new one.
    log_close();
    std::filesystem::remove("qel.log");
    log_printf("new\n");
    EXPECT_EQ(m.read_file("qel.log"), "new\n");
}

namespace {
log_note once_note;
log_note per_value_note;
}  // namespace

// A note is logged once (or once for each new value in a row) until the
// machine is reset; on the next fresh machine it is logged again, so no
// test depends on which ran first.
TEST(log, notes_are_logged_once_until_the_machine_reset) {
    for (int run = 0; run < 2; ++run) {
        fresh_machine m;
        EXPECT_TRUE(once_note.first()) << run;
        EXPECT_FALSE(once_note.first());
        EXPECT_TRUE(per_value_note.changed(0)) << "the first value, even 0";
        EXPECT_FALSE(per_value_note.changed(0));
        EXPECT_TRUE(per_value_note.changed(7));
        EXPECT_FALSE(per_value_note.changed(7));
        EXPECT_TRUE(per_value_note.changed(0));
    }
}

#include "runtime/core/log.h"

#include <gtest/gtest.h>

#include <string>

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

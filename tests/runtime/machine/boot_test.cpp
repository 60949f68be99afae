#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/machine/boot.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

namespace {

// A minimal executable: 16 bytes of code at 0x80010000.
std::vector<u8> small_executable() {
    std::vector<u8> f(2048 + 16, 0);
    std::memcpy(f.data(), "PS-X EXE", 8);
    const u32 fields[] = {0x80010000, 0, 0x80010000, 16};
    std::memcpy(&f[16], fields, sizeof fields);
    return f;
}

}  // namespace

// A program with routines at addresses where the game has native bodies runs
// its own code there: their coprocessor instructions execute.
TEST(boot, another_program_runs_its_own_code_at_the_games_addresses) {
    fresh_machine m;
    const auto& rows = main_function_table();
    for (u32 address : {0x80012fb8u, 0x80013220u})
        ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const function_table_row& r) { return r.address == address; }))
            << std::hex << address << " is no longer a native function: move the program's routines";
    const std::vector<u32> want = {0x12345679, 0x0badcafe ^ 0x5a5a};
    EXPECT_EQ(guest_program_run(m.ctx, "foreign_routines"), want);
    EXPECT_EQ(m.ctx.gte_data[0], 0x12345678u);
    EXPECT_EQ(m.ctx.gte_control[5], 0x0badcafeu);
    EXPECT_EQ(main_natives, 0);
}

// The game's answer decides; a test program may ask to keep the native bodies;
// an image that is no executable is refused and changes nothing.
TEST(boot, the_games_answer_or_the_tests_ask_keeps_the_native_bodies) {
    struct boot_case {
        const char* what;
        bool (*recognised)(guest_context&, const exe_header&);
        const char* ask;  // QEL_TEST_NATIVE_BODIES, null: unset
        int natives;
        const char* log_line;
    };
    auto yes = [](guest_context&, const exe_header&) { return true; };
    auto no = [](guest_context&, const exe_header&) { return false; };
    const boot_case cases[] = {
        {"the game's executable", yes, nullptr, 1, " native functions\n"},
        {"another program", no, nullptr, 0, "image differs from the recompiled one"},
        {"no game registered", nullptr, nullptr, 0, "image differs from the recompiled one"},
        {"a test's ask", no, "1", 1, "native functions kept (QEL_TEST_NATIVE_BODIES)"},
        {"an ask of 0", no, "0", 0, "image differs from the recompiled one"},
        {"an empty ask", no, "", 0, "image differs from the recompiled one"},
    };
    const std::vector<u8> image = small_executable();
    for (const boot_case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine m;
        game_links.executable_recognised = c.recognised;
        if (c.ask) setenv("QEL_TEST_NATIVE_BODIES", c.ask, 1);
        const bool loaded = boot_executable_load(m.ctx, image.data(), image.size());
        unsetenv("QEL_TEST_NATIVE_BODIES");
        EXPECT_TRUE(loaded);
        EXPECT_EQ(m.ctx.pc, 0x80010000u);
        EXPECT_EQ(main_natives, c.natives);
        EXPECT_EQ(game_links.direct_aim != nullptr, c.natives == 1);
        EXPECT_NE(m.read_file("qel.log").find(c.log_line), std::string::npos) << m.read_file("qel.log");
    }
    fresh_machine m;
    const u32 pc = m.ctx.pc;
    std::vector<u8> not_executable = image;
    not_executable[0] = 'X';
    EXPECT_FALSE(boot_executable_load(m.ctx, not_executable.data(), not_executable.size()));
    EXPECT_EQ(m.ctx.pc, pc);
    EXPECT_EQ(main_natives, 1);
}

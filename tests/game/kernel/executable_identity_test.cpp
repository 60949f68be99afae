#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "game/declarations/main/characters/characters.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/machine/boot.h"
#include "tests/support/fresh_machine.h"

namespace {

// What the game's boot executable is known by: its header's entry point
// (start_up), gp and load address, an image that covers the executable data
// and ends before the end of the area start_up zeroes, and three words of its
// own: the packed error picture's magic, the axis successors of the
// quaternion conversion and the break that ends start_up.
constexpr u32 base = 0x80010000;
constexpr u32 entry = 0x800a8454;
constexpr u32 game_gp_value = 0x800efc10;
constexpr u32 error_picture = 0x800ee3e8;
constexpr u32 axis_successors = 0x800f0508;
constexpr u32 start_up_break_address = 0x800a8510;
constexpr u32 zeroed_end = 0x80105e3c;

struct game_image {
    u32 pc = entry, gp = game_gp_value, load = base, size = 0xe0800;
    std::vector<u8> data = std::vector<u8>(0xf6000, 0);  // enough for any size a case asks

    void put32(u32 address, u32 v) { std::memcpy(&data[address - base], &v, 4); }
    void put16(u32 address, u16 v) { std::memcpy(&data[address - base], &v, 2); }

    game_image() {
        std::memcpy(&data[error_picture - base], "PP20", 4);
        put16(axis_successors, 1);
        put16(axis_successors + 2, 2);
        put16(axis_successors + 4, 0);
        put32(start_up_break_address, 0x0000000d);
    }

    std::vector<u8> file() const {
        std::vector<u8> f(2048 + size, 0);
        std::memcpy(f.data(), "PS-X EXE", 8);
        const u32 fields[] = {pc, gp, load, size};
        std::memcpy(&f[16], fields, sizeof fields);
        std::memcpy(&f[2048], data.data(), std::min<size_t>(size, data.size()));
        return f;
    }
};

struct identity_case {
    const char* what;
    std::function<void(game_image&)> change;
    bool recognised;
};

}  // namespace

// The boot gives the native bodies to the game's executable only; any other
// executable runs in the interpreter and the game's readers and writers of its
// memory are taken away.
TEST(executable_identity, the_boot_keeps_native_bodies_for_the_game_only) {
    const identity_case cases[] = {
        {"the game's executable", [](game_image&) {}, true},
        {"loaded through the unmapped segment", [](game_image& g) { g.load = 0x00010000; }, true},
        {"its break carries a code", [](game_image& g) { g.put32(start_up_break_address, 0x0007000d); }, true},
        {"an image ending right after the game's data", [](game_image& g) { g.size = axis_successors + 6 - base; },
         true},
        {"an image ending where the zeroed area ends", [](game_image& g) { g.size = zeroed_end - base; }, true},
        {"another entry point", [](game_image& g) { g.pc = base; }, false},
        {"another gp", [](game_image& g) { g.gp = 0x800f0000; }, false},
        {"loaded elsewhere", [](game_image& g) { g.load = 0x80020000; }, false},
        {"an image that stops inside the game's data", [](game_image& g) { g.size = axis_successors + 5 - base; },
         false},
        {"an image reaching past the zeroed area", [](game_image& g) { g.size = zeroed_end + 4 - base; }, false},
        {"no packed error picture", [](game_image& g) { g.data[error_picture + 3 - base] = '1'; }, false},
        {"other axis successors", [](game_image& g) { g.put16(axis_successors + 4, 1); }, false},
        {"start_up without its break", [](game_image& g) { g.put32(start_up_break_address, 0); }, false},
    };
    for (const identity_case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine m;
        game_image g;
        c.change(g);
        const std::vector<u8> file = g.file();
        ASSERT_TRUE(boot_executable_load(m.ctx, file.data(), file.size()));
        EXPECT_EQ(main_natives, c.recognised ? 1 : 0);
        // The game's function at 0x80012fb8 is reached natively only from the game.
        EXPECT_EQ(host_function_for(0x80012fb8) == &event_broadcast::entry, c.recognised);
        EXPECT_EQ(game_links.direct_aim != nullptr, c.recognised);
        EXPECT_EQ(game_links.screen_state != nullptr, c.recognised);
        EXPECT_EQ(game_links.turret_view != nullptr, c.recognised);
        const std::string log = m.read_file("qel.log");
        EXPECT_EQ(log.find("main executable: image differs from the recompiled one") != std::string::npos,
                  !c.recognised)
            << log;
        EXPECT_EQ(log.find(" native functions\n") != std::string::npos, c.recognised) << log;
    }
}

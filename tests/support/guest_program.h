// Running the guest test programs of tests/guest and their reference builds.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/context.h"

// Guest address the programs write their results to, and of their count.
constexpr u32 guest_results_address = 0x80180000;
constexpr u32 guest_result_count_address = 0x8017fffc;

std::string guest_program_path(const std::string& name, const char* suffix = ".exe");

// How a program's addresses run. Loaded as the program boots, a test program
// is not the game, so every address runs in the interpreter; a program that
// stands in for the game (it calls the game's routines at their addresses)
// asks for the game's native bodies.
enum class game_bodies { interpreted, native };

// Loads the program into the fresh machine; false when it cannot be loaded.
bool guest_program_load(guest_context& ctx, const std::string& name, game_bodies bodies = game_bodies::interpreted);

// Loads it, calls its entry from native code and returns the words it wrote.
// A speed workload takes its rounds from the first result word (0: its own
// default).
std::vector<u32> guest_program_run(guest_context& ctx, const std::string& name,
                                   game_bodies bodies = game_bodies::interpreted, u32 rounds = 0);

// Runs the static Linux build of the same program under qemu-mipsel and
// returns the words it printed; `ok` is false when that could not be done.
std::vector<u32> reference_program_run(const std::string& name, bool& ok, u32 rounds = 0);

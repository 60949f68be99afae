// Tells the game's own boot executable from any other program: the native
// bodies were written from it and only it may run them.
#pragma once
#include "runtime/core/context.h"

struct exe_header;

// Functions of the game's main executable as the native bodies were written
// from it (the rows of its function table); how many of them have a body is
// listed in docs/interpreted.md.
constexpr u32 main_executable_function_count = 1707;

// The executable just loaded (its header; its image already in guest RAM) is
// the game's: its header's entry point, gp and load address, an image that
// covers the game's data and stops before the end of its zeroed area, and
// words of the game's own data and code at fixed addresses.
bool game_executable_recognised(guest_context& ctx, const exe_header& header);

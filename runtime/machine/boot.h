// The boot executable: loaded into guest RAM, and run by the game's native
// bodies only when it is the game's own executable. Any other program (a test
// program, another game, a changed build of this one) runs wholly in the
// interpreter, and the game's readers and writers of its memory (the turret
// view, the direct aim, the primitive filter's screen state) are taken away.
#pragma once
#include <cstddef>

#include "runtime/core/context.h"

// Loads the image (exe_load) and decides; false when it cannot be loaded.
// The environment variable QEL_TEST_NATIVE_BODIES (set, not "0") keeps the
// native bodies for a program that is not the game: test programs that stand
// in for the game and call its routines at their addresses. QEL_TEST_IDLE_SKIP
// set to "0" makes the interpreter run every pass of an idle loop (a test
// compares such a run with the usual one).
bool boot_executable_load(guest_context& ctx, const u8* image, size_t size);

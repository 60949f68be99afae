// The game's global register: game code addresses its globals as gp + offset
// (library code does not use gp). Globals are named constants built with
// gp_word and checked against the address they resolve to.
#pragma once
#include "runtime/core/types.h"

constexpr u32 game_gp = 0x800efc10;
constexpr u32 gp_word(s32 offset) { return game_gp + (u32)offset; }

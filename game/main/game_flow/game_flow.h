// The game's flow: its main routine, which the start-up hands control to.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8004b1f8, game_main, 0);

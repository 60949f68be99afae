// The game's per-frame draw lists with their nodes.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800a5748, draw_lists_init, 0);

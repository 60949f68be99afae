// The game's render views, each with its two ordering tables.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8009bf6c, views_init, 0);

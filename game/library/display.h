// The game display: two display buffers flipped every frame, every render
// view drawn into the buffer that is not shown, and the primitive packet
// buffer with one half per display buffer.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800a0b80, display_flip, 0);

// Shared by the model drawing sources: the screen test of a bounds record
// through its class.
#pragma once
#include "runtime/core/context.h"

// The class's screen test of `bounds`: 0 off screen, 1 partly, 2 wholly. The
// model-level call passes the record twice. A class id past the table, an
// empty slot or a class without a test answers 1: drawn, with the parts tested.
u32 bounds_screen_test(guest_context& ctx, u32 bounds, bool with_second_argument);

// The scratchpad stack for speed-critical drawing and the one-time render
// start-up.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1110, stack_to_scratchpad, () -> void);
GUEST_DECLARE(0x800a1144, stack_from_scratchpad, () -> void);
GUEST_DECLARE(0x800a1b14, render_init, () -> void);

constexpr u32 scratchpad_stack_top = 0x1f8003ec;
GUEST_GLOBAL(u32, normal_stack_pointer, 0x800e7f88);  // the stack pointer before the move
constexpr u32 stack_to_scratchpad_break = 0x800a1128;
constexpr u32 stack_from_scratchpad_break = 0x800a1158;
GUEST_GLOBAL(gte_matrix, identity_matrix_a, 0x801030b0);
GUEST_GLOBAL(gte_matrix, identity_matrix_b, 0x801030d0);
GUEST_GP_GLOBAL(u32, display_buffer_index, 3256, 0x800f08c8);
GUEST_GP_GLOBAL(u32, render_ready_word, 2292, 0x800f0504);
GUEST_GLOBAL_VIEW(u32, scratch_current_view, 0x1f800060, scratchpad_area);

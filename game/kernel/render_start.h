// The scratchpad stack for speed-critical drawing and the one-time render
// start-up.
#pragma once
#include "game/kernel/game_globals.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1110, stack_to_scratchpad);
GUEST_DECLARE(0x800a1144, stack_from_scratchpad);
GUEST_DECLARE(0x800a1b14, render_init);

constexpr u32 scratchpad_stack_top = 0x1f8003ec;
constexpr u32 saved_stack_pointer = 0x800e7f88;
constexpr u32 stack_to_scratchpad_break = 0x800a1128;
constexpr u32 stack_from_scratchpad_break = 0x800a1158;
constexpr u32 identity_matrix_a = 0x801030b0;
constexpr u32 identity_matrix_b = 0x801030d0;
constexpr u32 display_buffer_index = gp_word(3256);
constexpr u32 render_ready_word = gp_word(2292);
static_assert(render_ready_word == 0x800f0504);
constexpr u32 scratch_current_view = 0x1f800060;
constexpr u32 draw_lists_init_address = 0x800a5748;
constexpr u32 views_init_address = 0x8009bf6c;

// The command routines of the step scripts (reached through the executable's
// step table by the sound library's step_script_run) and the draw-list
// handler that runs one script per frame.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/step_script.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800b3b00, step_cmd_skip, 1);        // a0 script -> 0
GUEST_DECLARE(0x800b3b18, step_cmd_write_a, 1);     // a0 script -> 1
GUEST_DECLARE(0x800b3b50, step_cmd_delay, 1);
GUEST_DECLARE(0x800b3b7c, step_cmd_write_b, 1);
GUEST_DECLARE(0x800b3bb4, step_cmd_write_c, 1);
GUEST_DECLARE(0x800b3bf4, step_cmd_loop_start, 1);
GUEST_DECLARE(0x800b3c28, step_cmd_loop_end, 1);
GUEST_DECLARE(0x800b3c78, step_cmd_restart, 1);
GUEST_DECLARE(0x800b3c84, step_cmd_halt, 1);        // a0 script -> 0
GUEST_DECLARE(0x800a7dd8, step_script_node_run, 1);  // a0 draw node holding a script at +84

constexpr u32 step_script_node_offset = 84;
constexpr u16 step_halt_delay = 0x7fff;

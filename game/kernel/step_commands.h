// The command routines of the step scripts (reached through the executable's
// step table by the sound library's step_script_run) and the draw-list
// handler that runs one script per frame.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/step_script.h"
#include "runtime/core/guest_function.h"

// The commands: 1 makes step_script_run go on with the next command at once,
// 0 ends this frame's steps.
GUEST_DECLARE(0x800b3b00, step_cmd_skip, (step_script script) -> u32);
GUEST_DECLARE(0x800b3b18, step_cmd_write_a, (step_script script) -> u32);
GUEST_DECLARE(0x800b3b50, step_cmd_delay, (step_script script) -> u32);
GUEST_DECLARE(0x800b3b7c, step_cmd_write_b, (step_script script) -> u32);
GUEST_DECLARE(0x800b3bb4, step_cmd_write_c, (step_script script) -> u32);
GUEST_DECLARE(0x800b3bf4, step_cmd_loop_start, (step_script script) -> u32);
GUEST_DECLARE(0x800b3c28, step_cmd_loop_end, (step_script script) -> u32);
GUEST_DECLARE(0x800b3c78, step_cmd_restart, (step_script script) -> u32);
GUEST_DECLARE(0x800b3c84, step_cmd_halt, (step_script script) -> u32);
GUEST_DECLARE(0x800a7dd8, step_script_node_run, (step_script_node node) -> void);

constexpr u16 step_halt_delay = 0x7fff;

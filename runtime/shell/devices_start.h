// The shell's record of links for the machine, and start-up steps 20 and 21:
// the firmware's tables, the devices, the game's native replacements, the
// mods and the renderer, in that order.
#pragma once
#include "runtime/machine/machine.h"

struct command_line;

// Everything the shell gives the machine's wiring (machine_host_set): the
// frame end, the software picture, the mods' callbacks, the capture switch,
// the clocks, the classic view, the safe point, the eye-view tangents, the
// pad poll, the audio output (not when headless) and the notices.
host_link_table shell_host_links();

void devices_start(const command_line& options);

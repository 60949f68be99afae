// Start-up steps 20 and 21: the firmware's tables, the devices, the game's
// native replacements, the mods and the renderer, in that order.
#pragma once

struct command_line;

void devices_start(const command_line& options);

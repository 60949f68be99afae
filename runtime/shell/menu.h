// The settings menu's hooks into the shell. The menu itself is not built yet:
// it never opens, so input always reaches the game and the pacing never pauses.
#pragma once

bool menu_is_open();
// Esc and F1.
void toggle_menu();

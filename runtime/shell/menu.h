// The settings menu's hooks into the shell. The menu itself is not built yet:
// nothing opens it (Esc and F1 do nothing), so input always reaches the game
// and the frame end never holds the guest. `menu_open` is the state the menu
// will keep; tests set it to see the shell's side.
#pragma once

extern bool menu_open;
bool menu_is_open();
// Esc and F1.
void toggle_menu();
void menu_reset();

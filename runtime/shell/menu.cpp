#include "runtime/shell/menu.h"

bool menu_open = false;

bool menu_is_open() { return menu_open; }

void toggle_menu() {}

void menu_reset() { menu_open = false; }

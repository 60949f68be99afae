#include "runtime/shell/menu.h"

bool menu_is_open() { return false; }

void toggle_menu() {}

#include "runtime/shell/menu_seams.h"

// Weak: the owners' own definitions take their place when linked in.
__attribute__((weak)) int mod_count() { return 0; }
__attribute__((weak)) void draw_mod_settings() {}
__attribute__((weak)) bool hd_pack_found() { return false; }
__attribute__((weak)) s32 level3d = 1;

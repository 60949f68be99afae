// What the settings menu shows of subsystems that own their own rows: the
// mods host (mod count and the mods' settings), the HD texture pack and the
// native 3-D renderer. Each owner defines these; until it exists the weak
// defaults here answer "none".
#pragma once
#include "runtime/core/types.h"

// Loaded mods; the "Mods" tab shows only when above 0.
int mod_count();
// The mods' own settings rows inside the "Mods" tab.
void draw_mod_settings();
// A texture pack was found in the `hd_textures` folder.
bool hd_pack_found();
// `level3d`: the native 3-D renderer's on switch (a settings key).
extern s32 level3d;

// The game's own handling of primitives on their way to the renderer, behind
// the GPU's one primitive-filter link (gpu_links.primitive_filter): the boxes
// of a collection pass, the wide-screen anchors, the debugging skips, the mods'
// laser and scope switches, and the depth a depth-aware backend gets. It asks
// the game for its HUD, scope and freeze state, so it is this game's and no
// GPU's.
#pragma once
#include "runtime/core/types.h"
#include "runtime/graphics/gpu_links.h"

// The settings the filter reads, set by the host shell.
struct enhance_options_record {
    s32 dbg_skip = 0;  // debugging: bits that drop primitives by list kind and slot
};
extern enhance_options_record enhance_options;

// Mod options (the mod API's set_option): 0 hides red laser lines and the
// scope overlay.
extern s32 laser_beam;
extern s32 scope_overlay;

// The game's state the filter reads comes from the game's link
// game_links.screen_state (runtime/core/game_hook_links.h): the game frozen or
// the HUD's flat-depth bit (depth 0), a menu-type HUD state or the scope view
// (the HUD state probe). Unbound, the game is in no such state.

// The filter: during a collection pass it records the box (and the pass draws
// nothing); else the debugging skips, the next anchor in anchor mode, the
// laser and scope switches, then the depth.
primitive_verdict enhance_primitive_filter(const primitive_query& query);
// Depth of the current primitive for depth-aware backends (0 = none): from its
// ordering-table slot in a 3-D list, 0 while the game is frozen or the HUD
// suppression asks for it.
float primitive_depth();
// A menu-type HUD state or the scope view now, or within the last 8 frames.
bool hud_state_probe();

// Options and mod options to their defaults (the machine's wiring connects
// the filter and the depth to the GPU).
void enhance_reset();

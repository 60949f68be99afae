// The game's answers to the host (entries of the game's record, game_links in
// runtime/core/game_hook_links.h):
// whether its view is a gun turret, the mouse's direct aim on its scope state
// and player (mouse_aim.cpp), and the screen state the primitive filter reads
// (screen_state.cpp).
#pragma once
#include "runtime/core/game_hook_links.h"

// The view takes aim without R2: a scope station (gun turret).
bool turret_view_active(guest_context& ctx);
// One poll's direct aim: the first-person aim turns the scope state's yaw
// (12 bits) and pitch (within +-780) and the player with them; a turret's
// aim turns by the turret sensitivity without limits. Fractions of a step
// carry to the next poll (mouse_look_input).
void direct_aim_apply(guest_context& ctx, const direct_aim_input& input);
// The world frozen, the HUD's flat-depth and menu-type bits, the scope view.
game_screen_state screen_state_read(guest_context& ctx);

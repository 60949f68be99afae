/*
 * Holds the state shared between host and game hooks; the reset restores default values but leaves
 * the links alone.
 */
#include "runtime/core/game_hook_links.h"

game_hook_options hook_options;
aim_view_state aim_view;
mouse_look_state mouse_look_input;
game_hook_links hook_links;
const game_link_table* game_links_registered = nullptr;
game_link_table game_links;

void game_hooks_host_reset() {
    hook_options = {};
    aim_view = {};
    mouse_look_input = {};
}

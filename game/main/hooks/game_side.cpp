/*
 * Hooks the game's three answers into the record the host queries.
 */
#include "game/main/hooks/game_side.h"

void game_side_links_bind() {
    game_side.turret_view = turret_view_active;
    game_side.direct_aim = direct_aim_apply;
    game_side.screen_state = screen_state_read;
}

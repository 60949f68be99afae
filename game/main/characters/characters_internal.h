// Native helpers shared by the character files (no guest function of their own).
#pragma once
#include "game/records/character_record.h"
#include "game/records/game_object.h"

// The action-table pass of the player's control frame: the normal or scope
// table, then the current weapon's.
void player_action_table_pass(guest_context& ctx, const game_object& o, const character_record& r);

// Native helpers shared by the character files (no guest function of their own).
#pragma once
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/short_vector.h"

// The action-table pass of the player's control frame: the normal or scope
// table, then the current weapon's.
void player_action_table_pass(guest_context& ctx, const game_object& o, const character_record& r);

// Fills `start` and `end` with the probe segment of the object's class, ahead along `rotation`.
void probe_segment_ahead(guest_context& ctx, const game_object& o, u32 rotation, const short_vector& start,
                         const short_vector& end);
